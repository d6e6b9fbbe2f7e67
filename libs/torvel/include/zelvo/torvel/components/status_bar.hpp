#pragma once
// The strip along the bottom of the debugger's window: the system badge, the game's title and the feature
// texts at the left, the run status at the right. No state, no listeners; each group is kept while its texts
// are the same.

#include <memory>

#include "zelvo/torvel/theme/theme.hpp"
#include "zelvo/torvel/widgets/system_summary.hpp"
#include "zelvo/ui/element.hpp"

namespace zelvo::torvel::status_bar {

// The summary is held by the groups' memos as it is: a caller that keeps one while its texts stay the same makes
// no copy of them per frame.
ui::Element status_bar(const std::shared_ptr<const Theme>& theme, std::shared_ptr<const SystemSummary> summary);
ui::Element status_bar(const std::shared_ptr<const Theme>& theme, const SystemSummary& summary);

}  // namespace zelvo::torvel::status_bar
