// zoltlink-cli's command line: argument lines and what they come to, and
// every option and command in the manual and the shell completion.
#include "cli/commands.h"
#include "cli/options.h"
#include "support/manual_text.h"

#include <gtest/gtest.h>

#include <deque>
#include <regex>
#include <string>
#include <vector>

namespace {

// The defaults are what a command line without options should come to, so a row names just the
// fields its arguments change. The rows use designated initializers, which C++ takes only in the
// order of declaration: a new field goes where the rows can still name it in order. For an outcome
// other than PARSE_RUN the test compares outcome and error and leaves the rest unread.
struct Expected {
    ParseOutcome outcome = PARSE_RUN;
    std::string command;
    std::vector<std::string> operands;
    std::string port; // "" for none
    int wait = 30;
    Verbosity verbosity = VERBOSITY_NORMAL;
    ReplaceAnswer replace = REPLACE_ASK;
    ListFormat format = LIST_SHORT;
    std::vector<std::string> drives;
    bool read_only = false;
    bool hidden_shown = false;
    bool classic = false;
    bool dos_names = false;
    std::string error; // the whole message
};

// The arguments stand without the program's name, which parse() puts in front of them. {"-q"}
// reaches the parser as two words, the name and "-q".
struct Case {
    std::vector<std::string> args;
    Expected expected;
};

// The line keeps pointers into the arguments, which live as long as a
// program's would.
ParseOutcome parse(const std::vector<std::string>& args, CommandLine& line, std::string& error) {
    // A deque leaves its elements where they are when it grows at the end, so the pointers given
    // out for earlier words stay good. In a vector, growth would move the strings, and short ones
    // hold their text inside the object itself. It is static because the parsed line is read after
    // this function has returned, and it is not cleared between calls.
    static std::deque<std::string> words;
    std::vector<char*> argv = {words.emplace_back("zoltlink-cli").data()};
    for (const std::string& arg : args) {
        argv.push_back(words.emplace_back(arg).data());
    }
    // As in main(), a null pointer follows the last argument and is not counted, hence the size
    // less one. For {"list"} the vector holds the name, "list" and the null: three entries, and a
    // count of 2.
    argv.push_back(nullptr);
    return parse_command_line(int(argv.size() - 1), argv.data(), line, error);
}

// Puts one space between the arguments to label a failing row. An empty argument at the front adds
// nothing to the text, not even a space, so the result is for reading and not for splitting again.
std::string joined(const std::vector<std::string>& args) {
    std::string text;
    for (const std::string& a : args) {
        text += (text.empty() ? "" : " ") + a;
    }
    return text;
}

TEST(CommandLine, ArgumentLinesAndWhatTheyComeTo) {
    // Several rows come in pairs that mark a limit: a wait of nine digits is taken and one of ten
    // is refused; "--verb" has one option it can begin, while "--ver" fits both --verbose and
    // --version; COM4 is a port and COM7 is not. A change to a limit should move both rows of its
    // pair.
    const Case cases[] = {
        {{"serve"}, {.command = "serve"}},
        // Options before or after the command and its operands, with their
        // values joined by "=" or as the next word.
        {{"--port", "/dev/ttyS1", "serve"}, {.command = "serve", .port = "/dev/ttyS1"}},
        {{"--port=/dev/ttyS1", "serve"}, {.command = "serve", .port = "/dev/ttyS1"}},
        {{"serve", "--port", "/dev/ttyS1"}, {.command = "serve", .port = "/dev/ttyS1"}},
        {{"-p", "COM2", "serve"}, {.command = "serve", .port = "COM2"}},
        {{"serve", "-pCOM2"}, {.command = "serve", .port = "COM2"}},
        {{"--wait=5", "list", "C:\\"}, {.command = "list", .operands = {"C:\\"}, .wait = 5}},
        {{"list", "C:\\", "--wait", "5"}, {.command = "list", .operands = {"C:\\"}, .wait = 5}},
        {{"list", "-w0"}, {.command = "list", .wait = 0}},
        {{"-w", "999999999", "list"}, {.command = "list", .wait = 999999999}},
        {{"send", "a.txt", "--replace=yes", "C:\\IN"},
         {.command = "send", .operands = {"a.txt", "C:\\IN"}, .replace = REPLACE_YES}},
        {{"receive", "--replace", "no", "C:\\X", "in"},
         {.command = "receive", .operands = {"C:\\X", "in"}, .replace = REPLACE_NO}},
        {{"--replace=ask", "send", "a", "C:\\"},
         {.command = "send", .operands = {"a", "C:\\"}, .replace = REPLACE_ASK}},
        {{"list", "--format=json"}, {.command = "list", .format = LIST_JSON}},
        {{"list", "--format", "long", "C:\\"},
         {.command = "list", .operands = {"C:\\"}, .format = LIST_LONG}},
        {{"list", "--format=short"}, {.command = "list", .format = LIST_SHORT}},
        {{"-q", "serve"}, {.command = "serve", .verbosity = VERBOSITY_QUIET}},
        {{"serve", "--verbose"}, {.command = "serve", .verbosity = VERBOSITY_VERBOSE}},
        // The last of -q and -v counts; short options go together.
        {{"-q", "-v", "serve"}, {.command = "serve", .verbosity = VERBOSITY_VERBOSE}},
        {{"-vq", "serve"}, {.command = "serve", .verbosity = VERBOSITY_QUIET}},
        // A long option is known by any beginning that is its own.
        {{"--verb", "--wa=7", "serve"},
         {.command = "serve", .wait = 7, .verbosity = VERBOSITY_VERBOSE}},
        // "--" ends the options: what follows is operands, dashes and all.
        {{"send", "--", "-notes.txt", "--wait", "C:\\IN"},
         {.command = "send", .operands = {"-notes.txt", "--wait", "C:\\IN"}}},
        {{"--", "list", "-x"}, {.command = "list", .operands = {"-x"}}},
        {{"send", "-", "C:\\IN"}, {.command = "send", .operands = {"-", "C:\\IN"}}},
        {{"serve", "--drive", "C=/srv/dos", "--read-only", "--drive=D=/media/usb"},
         {.command = "serve", .drives = {"C=/srv/dos", "D=/media/usb"}, .read_only = true}},
        {{"list", "--read-only"},
         {.outcome = PARSE_BAD_USAGE, .error = "list takes no --read-only"}},
        {{"serve", "--hidden"}, {.command = "serve", .hidden_shown = true}},
        {{"send", "--hidden", "a", "C:\\"},
         {.outcome = PARSE_BAD_USAGE, .error = "send takes no --hidden"}},
        {{"send", "a", "C:\\", "--drive", "C=/"},
         {.outcome = PARSE_BAD_USAGE, .error = "send takes no --drive"}},
        // Every command that opens ports takes what the link offers.
        {{"--classic", "list"}, {.command = "list", .classic = true}},
        {{"send", "a", "C:\\", "--dos-names"},
         {.command = "send", .operands = {"a", "C:\\"}, .dos_names = true}},
        {{"--dos", "serve", "--classic"}, {.command = "serve", .classic = true, .dos_names = true}},
        {{"--d", "serve"},
         {.outcome = PARSE_BAD_USAGE, .error = "option '--d' is ambiguous: --drive, --dos-names"}},
        {{"--dos-names=yes", "serve"},
         {.outcome = PARSE_BAD_USAGE, .error = "option '--dos-names' takes no value"}},
        // A port and a drive are given in their forms.
        {{"--port=", "serve"},
         {.outcome = PARSE_BAD_USAGE,
          .error = "--port takes COM1 to COM4, a device such as ttyUSB0 or /dev/ttyS0, or a "
                   "socket form such as tcp:HOST:PORT, not ''"}},
        {{"--port=COM7", "serve"},
         {.outcome = PARSE_BAD_USAGE,
          .error = "--port takes COM1 to COM4, a device such as ttyUSB0 or /dev/ttyS0, or a "
                   "socket form such as tcp:HOST:PORT, not 'COM7'"}},
        {{"-p", "COM10", "serve"},
         {.outcome = PARSE_BAD_USAGE,
          .error = "--port takes COM1 to COM4, a device such as ttyUSB0 or /dev/ttyS0, or a "
                   "socket form such as tcp:HOST:PORT, not 'COM10'"}},
        {{"--port=COM4", "serve"}, {.command = "serve", .port = "COM4"}},
        {{"--port=COMX", "serve"}, {.command = "serve", .port = "COMX"}},
        {{"serve", "--drive=/tmp"},
         {.outcome = PARSE_BAD_USAGE,
          .error = "--drive takes LETTER=DIR, such as C=/srv/dos, not '/tmp'"}},
        {{"serve", "--drive", "CD=/tmp"},
         {.outcome = PARSE_BAD_USAGE,
          .error = "--drive takes LETTER=DIR, such as C=/srv/dos, not 'CD=/tmp'"}},
        {{"serve", "--drive=d:=/media/usb", "--drive=E="},
         {.command = "serve", .drives = {"d:=/media/usb", "E="}}},
        // Help and version as soon as they come.
        {{"--help"}, {.outcome = PARSE_HELP}},
        {{"list", "-h", "--wait", "abc"}, {.outcome = PARSE_HELP}},
        {{"-V"}, {.outcome = PARSE_VERSION}},
        {{"send", "--version", "--bogus"}, {.outcome = PARSE_VERSION}},
        // Numbers and words are checked.
        {{"--wait", "abc", "list"},
         {.outcome = PARSE_BAD_USAGE,
          .error = "--wait takes a whole number of seconds, not 'abc'"}},
        {{"--wait", "-5", "list"},
         {.outcome = PARSE_BAD_USAGE, .error = "--wait takes a whole number of seconds, not '-5'"}},
        {{"--wait=1.5", "list"},
         {.outcome = PARSE_BAD_USAGE,
          .error = "--wait takes a whole number of seconds, not '1.5'"}},
        {{"--wait=", "list"},
         {.outcome = PARSE_BAD_USAGE, .error = "--wait takes a whole number of seconds, not ''"}},
        {{"-w", "1234567890", "list"},
         {.outcome = PARSE_BAD_USAGE,
          .error = "--wait takes a whole number of seconds, not '1234567890'"}},
        {{"send", "a", "C:\\", "--replace=maybe"},
         {.outcome = PARSE_BAD_USAGE, .error = "--replace takes ask, yes or no, not 'maybe'"}},
        {{"list", "--format=xml"},
         {.outcome = PARSE_BAD_USAGE, .error = "--format takes short, long or json, not 'xml'"}},
        // Options that are wrong in themselves.
        {{"list", "--wait"},
         {.outcome = PARSE_BAD_USAGE, .error = "option '--wait' needs a value"}},
        {{"list", "-w"}, {.outcome = PARSE_BAD_USAGE, .error = "option '-w' needs a value"}},
        {{"--bogus", "serve"}, {.outcome = PARSE_BAD_USAGE, .error = "unknown option '--bogus'"}},
        {{"serve", "-x"}, {.outcome = PARSE_BAD_USAGE, .error = "unknown option '-x'"}},
        // A wrong letter in a bundle is named, wherever it stands in it and
        // whatever word came before.
        {{"--verbose", "-xq", "list"},
         {.outcome = PARSE_BAD_USAGE, .error = "unknown option '-x'"}},
        {{"--wait=5", "-qxv", "list"},
         {.outcome = PARSE_BAD_USAGE, .error = "unknown option '-x'"}},
        {{"--quiet", "-vx", "list"}, {.outcome = PARSE_BAD_USAGE, .error = "unknown option '-x'"}},
        {{"--verbose", "-qw"}, {.outcome = PARSE_BAD_USAGE, .error = "option '-w' needs a value"}},
        {{"list", "--bogus", "--help"},
         {.outcome = PARSE_BAD_USAGE, .error = "unknown option '--bogus'"}},
        {{"--ver", "serve"},
         {.outcome = PARSE_BAD_USAGE,
          .error = "option '--ver' is ambiguous: --verbose, --version"}},
        {{"--quiet=yes", "serve"},
         {.outcome = PARSE_BAD_USAGE, .error = "option '--quiet' takes no value"}},
        // The command, its options and its operands.
        {{},
         {.outcome = PARSE_BAD_USAGE,
          .error = "no command given; the commands are serve, list, send, receive, ping and "
                   "ports"}},
        {{"-q"},
         {.outcome = PARSE_BAD_USAGE,
          .error = "no command given; the commands are serve, list, send, receive, ping and "
                   "ports"}},
        {{"copy", "a", "b"},
         {.outcome = PARSE_BAD_USAGE,
          .error = "unknown command 'copy'; the commands are serve, list, send, receive, ping "
                   "and ports"}},
        {{"ports", "COM1"},
         {.outcome = PARSE_BAD_USAGE,
          .error = "wrong arguments for ports; usage: zoltlink-cli [OPTION]... ports"}},
        {{"--port=tcp-listen:5555", "ports"}, {.command = "ports", .port = "tcp-listen:5555"}},
        {{"serve", "--replace=yes"},
         {.outcome = PARSE_BAD_USAGE, .error = "serve takes no --replace"}},
        {{"send", "a", "--format=json", "C:\\"},
         {.outcome = PARSE_BAD_USAGE, .error = "send takes no --format"}},
        {{"serve", "now"},
         {.outcome = PARSE_BAD_USAGE,
          .error = "wrong arguments for serve; usage: zoltlink-cli [OPTION]... serve"}},
        {{"send", "a"},
         {.outcome = PARSE_BAD_USAGE,
          .error = "wrong arguments for send; usage: zoltlink-cli [OPTION]... send "
                   "LOCAL_PATH... REMOTE_DIR"}},
        {{"list", "C:\\", "D:\\"},
         {.outcome = PARSE_BAD_USAGE,
          .error = "wrong arguments for list; usage: zoltlink-cli [OPTION]... list "
                   "[REMOTE_DIR]"}},
        {{"ping"},
         {.outcome = PARSE_BAD_USAGE,
          .error = "wrong arguments for ping; usage: zoltlink-cli [OPTION]... ping N"}},
    };
    for (const Case& c : cases) {
        // Adds the row's arguments to any failure reported before this pass of the loop ends,
        // since the line numbers below are the same for all rows.
        SCOPED_TRACE(joined(c.args));
        // The line and the error are new for each row, so no row can pass on values left by the
        // one before. Reuse of a line is the matter of the next test.
        CommandLine line;
        std::string error;
        const Expected& e = c.expected;
        // A wrong outcome ends the whole test here, rows after it included, because the fields
        // compared below have no meaning then. The parser's own message is printed with the
        // failure.
        ASSERT_EQ(parse(c.args, line, error), e.outcome) << error;
        // Compared for all outcomes: rows that run, or ask for help or the version, expect "", so
        // a message written in spite of success fails too.
        EXPECT_EQ(error, e.error);
        // Help and version stop the parser before the rest is looked at, as in "list -h --wait
        // abc", and a refused line may be half filled. The fields are therefore compared for lines
        // that run.
        if (e.outcome != PARSE_RUN) {
            continue;
        }
        // An ASSERT, since the next line reads through the pointer.
        ASSERT_NE(line.command, nullptr);
        EXPECT_EQ(line.command->name, e.command);
        // The line holds pointers, so the operands are copied into strings to compare their text
        // and not their addresses. Order counts: "send a.txt --replace=yes C:\IN" must give a.txt
        // and then C:\IN, with the option between them taken out.
        EXPECT_EQ(std::vector<std::string>(line.operands.begin(), line.operands.end()), e.operands);
        // A null port means that no --port was given. It is turned into "" first because a
        // std::string may not be made from null. The two cannot be confused here, as an empty
        // "--port=" is refused with a message.
        EXPECT_EQ(line.front.port ? line.front.port : "", e.port);
        EXPECT_EQ(line.front.wait_seconds, e.wait);
        EXPECT_EQ(line.front.verbosity, e.verbosity);
        EXPECT_EQ(line.replace, e.replace);
        EXPECT_EQ(line.format, e.format);
        // The drives come in the order given and with their text untouched: "d:=/media/usb" keeps
        // its small letter and its colon, and "E=" its empty directory.
        EXPECT_EQ(std::vector<std::string>(line.drives.begin(), line.drives.end()), e.drives);
        EXPECT_EQ(line.read_only, e.read_only);
        EXPECT_EQ(line.hidden_shown, e.hidden_shown);
        EXPECT_EQ(line.front.classic, e.classic);
        EXPECT_EQ(line.front.dos_names, e.dos_names);
    }
}

// The same line and error go through four calls, so whatever parse_command_line does not reset
// itself shows up in the next result.
TEST(CommandLine, AnEarlierLineLeavesNothingBehind) {
    CommandLine line;
    std::string error;
    // Moves the port, the wait, the verbosity, the DOS names and the format away from their
    // defaults, the five values looked at after the next line.
    ASSERT_EQ(parse({"-q", "--port=COM3", "--wait=9", "--dos-names", "list", "--format=json"}, line,
                    error),
              PARSE_RUN);
    // This line has a command and no options, so the values checked below can come from nowhere
    // but the parser's reset.
    ASSERT_EQ(parse({"list"}, line, error), PARSE_RUN);
    EXPECT_EQ(line.front.port, nullptr);
    EXPECT_FALSE(line.front.dos_names);
    EXPECT_EQ(line.front.wait_seconds, 30);
    EXPECT_EQ(line.front.verbosity, VERBOSITY_NORMAL);
    EXPECT_EQ(line.format, LIST_SHORT);
    // A bad option half-way through a cluster does not trouble the next line.
    ASSERT_EQ(parse({"-qx", "serve"}, line, error), PARSE_BAD_USAGE);
    // The line before stopped at the "x" of "-qx", after its "q" and inside the word. If a place
    // within that word or the quiet setting were kept, this line would fail or come out quiet
    // instead of verbose.
    ASSERT_EQ(parse({"-v", "serve"}, line, error), PARSE_RUN) << error;
    EXPECT_EQ(line.front.verbosity, VERBOSITY_VERBOSE);
}

TEST(CommandLine, EveryOptionAndCommandIsInTheManualAndTheCompletion) {
    // ZL_SOURCE_DIR is a string literal joined to the path by the compiler, so the texts come from
    // the source tree and not from an installed copy.
    const std::string manual = file_text(ZL_SOURCE_DIR "/src/res/man/zoltlink-cli.1");
    const std::string completion = file_text(ZL_SOURCE_DIR "/src/res/completion/zoltlink-cli");
    // Without text every option and command below would fail by itself; stopping here leaves one
    // failure that tells the cause.
    ASSERT_FALSE(manual.empty());
    ASSERT_FALSE(completion.empty());
    // The loop walks the program's own table of options, so an option added there fails this test
    // until the manual and the completion both have it.
    for (int i = 0; i < option_count; ++i) {
        const OptionInfo& o = option_infos[i];
        SCOPED_TRACE(o.name);
        // Each option has its own paragraph.
        const std::string heading = roff_option(o.name, o.short_name);
        // The newline in front means that the heading must begin a line of the manual. An option
        // that is just mentioned in another one's paragraph does not count.
        EXPECT_NE(manual.find("\n.BR " + heading), std::string::npos) << heading;
        // The characters on both sides close the name off: a space or quote before the dashes, and
        // a space, "=" or quote after the name. A longer option that begins with the same letters
        // therefore does not pass for this one.
        EXPECT_TRUE(
            std::regex_search(completion, std::regex("[ \"]--" + std::string(o.name) + "[ =\"]")));
    }
    for (int i = 0; i < command_count; ++i) {
        SCOPED_TRACE(commands[i].name);
        // A command needs a tagged paragraph of its own: a .TP line and right after it a .B or .BR
        // line that starts with the name. The \b ends the name, so that "list" is not found in
        // "listing".
        EXPECT_TRUE(std::regex_search(
            manual, std::regex(std::string("\\n\\.TP\\n\\.BR? ") + commands[i].name + "\\b")));
        // [^"]* keeps the search inside the quoted value of commands="...", so a command's name
        // elsewhere in the script does not count. The \b on both sides asks for the whole word.
        EXPECT_TRUE(std::regex_search(completion, std::regex(std::string("commands=\"[^\"]*\\b") +
                                                             commands[i].name + "\\b")));
    }
}

} // namespace
