// The answer to the Replace question: the operation's policy, else the
// user's, whose answer to all becomes the policy for the rest of it.
#include "files/copy.h"
#include "files/files_state.h"
#include "platform/hooks.h"
#include "platform/platform_state.h"

u8 ask_replace(const ReplaceQuestion& question) {
    FilesState& files = files_state();
    if (files.replace_policy != REPLACE_POLICY_ASK) {
        return files.replace_policy;
    }
    const u8 answer = platform_state().front_hooks.ask_replace(question);
    switch (answer) {
    case REPLACE_ANSWER_YES_TO_ALL:
        files.replace_policy = REPLACE_POLICY_ALL;
        return REPLACE_ANSWER_YES;
    case REPLACE_ANSWER_SKIP_ALL:
        files.replace_policy = REPLACE_POLICY_NONE;
        return REPLACE_ANSWER_NO;
    default:
        return answer;
    }
}
