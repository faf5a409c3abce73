// Writes the program's icon for the hicolor theme: for each size given,
// DIR/NxN/apps/zoltlink.png. Each is the largest drawing whose size divides
// N, enlarged by whole pixels: the 16- and 48-pixel drawings at their own
// sizes, the 32-pixel one at 32, 64, 128 and 256.
#include "res/icon.xpm"
#include "res/icon16.xpm"
#include "res/icon48.xpm"

#include <QDir>
#include <QImage>

#include <cstdio>
#include <cstdlib>

namespace {

const char* const* const drawings[] = {icon_xpm, icon16_xpm, icon48_xpm};

// The largest drawing that fits a whole number of times into size pixels;
// a null image if none does.
QImage drawing_for(int size) {
    QImage best;
    for (const char* const* xpm : drawings) {
        const QImage drawing(xpm);
        if (size % drawing.width() == 0 && drawing.width() > best.width()) {
            best = drawing;
        }
    }
    return best;
}

} // namespace

int main(int argc, char** argv) {
    if (argc < 3) {
        std::fprintf(stderr, "Usage: make_icons DIR SIZE...\n");
        return 2;
    }
    for (int i = 2; i < argc; ++i) {
        const int size = std::atoi(argv[i]);
        const QImage drawing = size > 0 ? drawing_for(size) : QImage();
        if (drawing.isNull()) {
            std::fprintf(stderr, "make_icons: no drawing fits %s pixels\n", argv[i]);
            return 1;
        }
        const QImage icon =
            drawing.scaled(size, size, Qt::IgnoreAspectRatio, Qt::FastTransformation);
        const QString dir = QStringLiteral("%1/%2x%2/apps").arg(argv[1]).arg(size);
        const QString file = dir + QStringLiteral("/zoltlink.png");
        if (!QDir().mkpath(dir) || !icon.save(file, "PNG")) {
            std::fprintf(stderr, "make_icons: cannot write %s\n", qPrintable(file));
            return 1;
        }
    }
    return 0;
}
