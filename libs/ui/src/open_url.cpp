// Web addresses go to the desktop's handler through Qt.

#include <QtCore/QUrl>
#include <QtGui/QDesktopServices>

#include "zelvo/ui/native_window.hpp"

namespace zelvo::ui {

std::expected<void, std::string> QtPlatform::open_url(std::string_view url) {
    const QUrl address(QString::fromUtf8(url.data(), static_cast<qsizetype>(url.size())), QUrl::StrictMode);
    if (!address.isValid()) return std::unexpected("Not a web address: " + std::string(url));
    if (!QDesktopServices::openUrl(address)) return std::unexpected("Cannot open " + std::string(url));
    return {};
}

}  // namespace zelvo::ui
