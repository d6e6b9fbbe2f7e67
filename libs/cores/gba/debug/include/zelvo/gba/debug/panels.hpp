#pragma once
// The GBA debugger's panel content that is not run control: the workspace manifest, the MMIO
// register list with its decoded bit fields, and the structured "dma" panel.

#include <array>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <vector>

#include "zelvo/core-api/debug_records.hpp"
#include "zelvo/gba/core/core.hpp"
#include "zelvo/gba/mmio/io_register.hpp"

namespace zelvo::gba::debug {

// The standard layout of `processors` with the GBA's video workspace, its panels and pairings.
WorkspaceLayout gba_manifest(std::span<const CpuInfo> processors);

// The bit fields of a register holding `value`, ordered by lowest bit (catalogue order among
// equal ones).
std::vector<MmioField> field_rows(std::span<const mmio::IoField> fields, std::uint32_t value);

// Every register object of the bus in address order, grouped by the descriptor's group name in
// the order the groups first appear.
std::vector<MmioGroup> mmio_registers(const core::GbaCore& machine);

// The register list kept between requests: the debugger asks for it every frame while the game
// runs, and most registers keep their values, so only a row whose value changed is formatted
// again, and an unchanged list is the answer given before. Two answers take turns so that the one
// the caller still holds is never written over.
class MmioCache {
public:
    std::shared_ptr<const std::vector<MmioGroup>> answer(const core::GbaCore& machine);

private:
    struct Slot {
        const mmio::IoRegister* reg = nullptr;
        std::uint32_t group = 0;
        std::uint32_t row = 0;
        std::uint32_t value = 0;
        std::uint64_t changed = 0;  // the serial of the answer that first held the row's value
    };
    struct Answer {
        std::shared_ptr<std::vector<MmioGroup>> groups;
        std::uint64_t serial = 0;
    };
    std::vector<Slot> slots_;
    std::vector<MmioGroup> groups_;
    std::uint64_t serial_ = 0;
    std::array<Answer, 2> answers_;
    std::size_t latest_ = 0;
};

// The DMA panel's channel groups with the registers each was made from: the debugger asks for the
// panel every frame while the game runs, and a channel whose registers kept their values gives the
// group made before instead of formatting it again.
struct DmaPanelCache {
    struct Channel {
        std::uint32_t sad = 0;
        std::uint32_t dad = 0;
        std::uint16_t cnt_l = 0;
        std::uint16_t cnt_h = 0;
        std::optional<StructuredEntry> group;
    };
    std::array<Channel, 4> channels;
    std::optional<unsigned> enabled;
    SharedString summary;
};

// The four DMA channels, one group each, with the count of enabled channels as the summary. With a
// cache, unchanged channels and summary come from it, and what was made is kept there.
StructuredContent dma_panel(const core::GbaCore& machine, DmaPanelCache* cache = nullptr);

}  // namespace zelvo::gba::debug
