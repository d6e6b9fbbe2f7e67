#include "player_main.hpp"

#include <QApplication>
#include <QSocketNotifier>

#include <cstdio>

#include "main_window.hpp"
#include "zelvo/common/termination.hpp"

namespace zelvo::player {

int player_main(int argc, char** argv) {
    // Before Qt or SDL start a thread: a signal that comes while the program starts waits in the pipe for the loop.
    const auto termination_pipe = termination::install();
    if (!termination_pipe) {
        std::fprintf(stderr, "%s\n", termination_pipe.error().c_str());
        return 1;
    }
    QApplication application(argc, argv);
    QApplication::setApplicationName(QStringLiteral("Zelvo"));
    QApplication::setOrganizationName(QStringLiteral("Zelvo"));
    MainWindow window;
    // SIGTERM, SIGINT and SIGHUP take File > Quit's path; the player windows go with the main window, each writing
    // its game's save RAM. The quit also ends a dialog's own loop.
    QSocketNotifier signal_notifier(*termination_pipe, QSocketNotifier::Read);
    QObject::connect(&signal_notifier, &QSocketNotifier::activated, &window, [&window, fd = *termination_pipe] {
        if (!termination::take(fd)) return;
        window.close();
        QCoreApplication::quit();
    });
    window.show();
    return QApplication::exec();
}

}  // namespace zelvo::player
