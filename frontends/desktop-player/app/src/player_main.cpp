#include "player_main.hpp"

#include <QApplication>

#include "main_window.hpp"

namespace zelvo::player {

int player_main(int argc, char** argv) {
    QApplication application(argc, argv);
    QApplication::setApplicationName(QStringLiteral("Zelvo"));
    QApplication::setOrganizationName(QStringLiteral("Zelvo"));
    MainWindow window;
    window.show();
    return QApplication::exec();
}

}  // namespace zelvo::player
