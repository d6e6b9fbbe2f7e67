// The MMIO panel: every catalogue register that exists on the loaded cartridge, grouped by the
// chip that answers it, with its value read through the side-effect-free peeks, and the SPC700's
// own I/O page as a group of its own after the APU ports.

#include "zelvo/snes/debug/mmio_view.hpp"

#include <algorithm>

#include <fmt/format.h>

#include "zelvo/snes/debug/core.hpp"

namespace zelvo::snes::debug {

namespace mmio {

namespace {

using registers::FieldFormat;
using registers::RegisterField;

// The cap comes before the narrowing: a width of 256 would otherwise turn into 0.
std::uint8_t hex_bits(std::uint32_t width) { return static_cast<std::uint8_t>(std::min<std::uint32_t>(width, 32)); }

// Reads v as a two's complement number of the given width; it must have no bits set above that
// width. For width 4 and v = 0xD the sign bit is 8, 0xD ^ 8 is 5, and 5 - 8 gives -3.
std::string signed_text(std::uint32_t v, std::uint32_t width) {
    // Width 0 or above 32 would make the shift below undefined, and at 32 the plain cast already
    // gives the signed value.
    if (width == 0 || width >= 32) return fmt::format("{}", static_cast<std::int32_t>(v));
    const std::uint32_t sign = 1u << (width - 1);
    const std::int64_t value = static_cast<std::int64_t>(v ^ sign) - static_cast<std::int64_t>(sign);
    return fmt::format("{}", value);
}

}  // namespace

// Lists the fields from the lowest bit up. It sorts pointers because the descriptor's fields are
// read-only, and the stable sort keeps fields with the same shift in their declared order.
std::vector<MmioField> field_rows(std::span<const RegisterField> fields, std::uint32_t value) {
    std::vector<const RegisterField*> order;
    order.reserve(fields.size());
    for (const auto& f : fields) order.push_back(&f);
    std::ranges::stable_sort(order, {}, [](const RegisterField* f) { return f->shift; });

    std::vector<MmioField> rows;
    rows.reserve(order.size());
    for (const RegisterField* f : order) {
        const std::uint32_t v = registers::field_value(*f, value);
        MmioField row;
        row.name = SharedString(f->name);
        // The range is written low bit first: shift 4 and width 3 give "[4:6]".
        row.bits = SharedString(f->width == 1 ? fmt::format("[{}]", f->shift)
                                              : fmt::format("[{}:{}]", f->shift, f->shift + f->width - 1));
        row.value = v;
        switch (f->format.kind) {
            case FieldFormat::Kind::OnOff:
                row.value_text = SharedString(v != 0 ? "on" : "off");
                row.is_flag = true;
                break;
            case FieldFormat::Kind::Hex:
                row.value_text = SharedString(models::debugger::format_hex(v, hex_bits(f->width)));
                break;
            case FieldFormat::Kind::Signed: row.value_text = SharedString(signed_text(v, f->width)); break;
            case FieldFormat::Kind::Enum: {
                // A value without a label, or a field without a label table, is shown in hex
                // instead.
                const auto label = f->format.labels ? registers::label_of(*f->format.labels, v) : std::nullopt;
                row.value_text =
                    label ? SharedString(*label) : SharedString(models::debugger::format_hex(v, hex_bits(f->width)));
                break;
            }
            case FieldFormat::Kind::Nested:
                row.value_text = SharedString(models::debugger::format_hex(v, hex_bits(f->width)));
                // The children get the value already cut out of the register, so their shifts and
                // bit labels count from the parent's lowest bit, not from bit 0 of the register.
                row.children = field_rows(f->format.sub_fields(), v);
                break;
        }
        rows.push_back(std::move(row));
    }
    return rows;
}

// The prefix and the digit count keep ids apart between the two address spaces: "spc" with 2
// digits gives "spc-F0", "mmio" with 4 gives "mmio-2100". A hex digit is four bits, hence 4 *
// digits for the address text.
MmioRow from_descriptor(std::string_view prefix, unsigned digits, const registers::RegisterDescriptor& descriptor,
                        std::uint32_t value) {
    MmioRow row;
    row.id = SharedString(fmt::format("{}-{:0{}X}", prefix, descriptor.address, digits));
    row.name = SharedString(descriptor.name);
    row.address = SharedString(models::debugger::format_hex(descriptor.address, static_cast<std::uint8_t>(4 * digits)));
    row.value = value;
    row.is_flag = false;
    row.width = descriptor.width;
    row.fields = field_rows(descriptor.fields, value);
    return row;
}

}  // namespace mmio

namespace {

// The key sets the order of the groups, and a change of name starts a new one, so each key must go
// with one name.
struct GroupOf {
    std::uint8_t key;
    std::string_view name;
};

// Must stay different from every group key; entries that carry it are left out of the panel.
constexpr std::uint8_t skipped = 255;

GroupOf group_of(std::uint16_t a, std::uint8_t coprocessor) {
    if (a >= 0x2100 && a <= 0x213F) return {0, "PPU"};
    if (a >= 0x2140 && a <= 0x2143) return {1, "APU"};
    // Has to come before the CPU test, whose range also contains 0x420B and 0x420C.
    if (a == 0x420B || a == 0x420C || (a >= 0x4300 && a <= 0x43FF)) return {2, "DMA"};
    if (a >= 0x4200 && a <= 0x42FF) return {3, "CPU"};
    if (a >= 0x2200 && a <= 0x230E)
        return coprocessor == cartridge::Coprocessor::sa1 ? GroupOf{4, "SA-1"} : GroupOf{skipped, {}};
    if (a >= 0x3000 && a <= 0x34FF)
        return coprocessor == cartridge::Coprocessor::superfx ? GroupOf{5, "GSU"} : GroupOf{skipped, {}};
    // The WRAM port and the joypad serial ports.
    return {9, "Other"};
}

}  // namespace

// Lays the panel out anew when the coprocessor kind differs from the one it was built for, and
// otherwise only updates the rows whose values moved. Either way the serial rises at most once per
// call, and shared_mmio_registers uses it to tell whether an earlier answer still holds.
void SnesDebugCore::refresh_mmio_view() const {
    SnesMachine& m = core_->machine();
    const std::uint8_t coprocessor = m.bus.cartridge.coprocessor.kind;
    using Source = MmioSlot::Source;
    // Peeks only: a read through the bus would clear latches and flags the game is about to read.
    const auto value_of = [&](Source source, const registers::RegisterDescriptor& d) -> std::uint32_t {
        if (source == Source::Spc) return m.apu.peek(d.address);
        const auto byte_at = [&](std::uint16_t address) -> std::uint32_t {
            return source == Source::Sa1 ? m.sa1.peek_register(address) : m.bus.io.peek(m, address);
        };
        std::uint32_t value = byte_at(d.address);
        // A register wider than 8 bits takes its high byte from the next address; no more than two
        // bytes are read.
        if (d.width > 8) value |= byte_at(static_cast<std::uint16_t>(d.address + 1)) << 8;
        return value;
    };
    const auto row_of = [](Source source, const registers::RegisterDescriptor& d, std::uint32_t value) {
        return source == Source::Spc ? mmio::from_descriptor("spc", 2, d, value)
                                     : mmio::from_descriptor("mmio", 4, d, value);
    };

    // The coprocessor kind alone decides which registers are listed, so a cartridge with the same
    // kind keeps the layout and has its values caught by the comparison further down.
    if (mmio_coprocessor_ != coprocessor) {
        struct Entry {
            GroupOf group;
            const registers::RegisterDescriptor* descriptor;
        };
        std::vector<Entry> entries;
        for (const auto& d : registers::all()) {
            const GroupOf g = group_of(d.address, coprocessor);
            if (g.key != skipped) entries.push_back({g, &d});
        }
        // Brings entries of one group next to each other, which the loop below needs, as it
        // compares only with the last group opened.
        std::ranges::stable_sort(entries, [](const Entry& a, const Entry& b) {
            return a.group.key != b.group.key ? a.group.key < b.group.key
                                              : a.descriptor->address < b.descriptor->address;
        });
        mmio_slots_.clear();
        mmio_groups_.clear();
        const auto add = [&](Source source, const registers::RegisterDescriptor& d) {
            const std::uint32_t value = value_of(source, d);
            MmioGroup& group = mmio_groups_.back();
            // The slot is recorded before the row is added, so the current row count is the index
            // the row will get. The slot keeps a pointer to the descriptor, which must therefore
            // outlive this call.
            mmio_slots_.push_back({&d, static_cast<std::uint32_t>(mmio_groups_.size() - 1),
                                   static_cast<std::uint32_t>(group.rows.size()), value, source});
            group.rows.push_back(row_of(source, d, value));
        };
        const auto add_spc = [&] {
            mmio_groups_.push_back({SharedString("SPC"), {}});
            for (std::uint16_t a = 0xF0; a <= 0xFF; ++a)
                if (const auto* d = apu::io_register(a)) add(Source::Spc, *d);
        };
        // The SPC700's own I/O page follows the APU ports, or ends the list when there are none.
        bool spc = false;
        for (std::size_t i = 0; i < entries.size(); ++i) {
            const Entry& e = entries[i];
            if (mmio_groups_.empty() || mmio_groups_.back().name != e.group.name)
                mmio_groups_.push_back({SharedString(e.group.name), {}});
            // Key 4 is the SA-1 group, whose registers are peeked from the SA-1 itself and not
            // from the bus I/O.
            add(e.group.key == 4 ? Source::Sa1 : Source::Io, *e.descriptor);
            const bool group_ends = i + 1 == entries.size() || entries[i + 1].group.name != e.group.name;
            // Only once the APU group is complete may the SPC group be appended, because add
            // always writes to the last group.
            if (group_ends && e.group.name == "APU" && !spc) {
                add_spc();
                spc = true;
            }
        }
        if (!spc) add_spc();
        mmio_coprocessor_ = coprocessor;
        // The answers given before were laid out for another cartridge: none is written over.
        ++mmio_serial_;
        // Callers still holding an old answer keep it alive through their own pointer; only the
        // cache lets go.
        mmio_answers_ = {};
        return;
    }

    // The panel asks every tick while the game runs, and most registers keep their values from one frame to
    // the next: only a row whose value changed is formatted again.
    bool changed = false;
    for (MmioSlot& slot : mmio_slots_) {
        const auto& d = *static_cast<const registers::RegisterDescriptor*>(slot.descriptor);
        const std::uint32_t value = value_of(slot.source, d);
        if (value == slot.value) continue;
        // Raised on the first difference only, so all rows changed in one pass carry the same
        // serial, and a pass without changes leaves it alone.
        if (!changed) ++mmio_serial_;
        changed = true;
        slot.value = value;
        slot.changed = mmio_serial_;
        mmio_groups_[slot.group].rows[slot.row] = row_of(slot.source, d, value);
    }
}

std::vector<MmioGroup> SnesDebugCore::mmio_registers() const {
    refresh_mmio_view();
    return mmio_groups_;
}

// Alternates between two cached answers, so the one handed out last is not modified while a caller
// may be reading it. While nothing changes, the same pointer is returned without copying.
std::shared_ptr<const std::vector<MmioGroup>> SnesDebugCore::shared_mmio_registers() const {
    refresh_mmio_view();
    MmioAnswer& latest = mmio_answers_[mmio_latest_];
    if (latest.groups && latest.serial == mmio_serial_) return latest.groups;
    MmioAnswer& next = mmio_answers_[1 - mmio_latest_];
    // A count of 1 means the cache slot is the only owner left, so the rows may be written in
    // place. If this answer was made at serial 5 and the current one is 7, the rows stamped 6 or 7
    // are copied.
    if (next.groups && next.groups.use_count() == 1) {
        // Nobody holds this answer any more: only the rows formatted since it was made are copied in.
        for (const MmioSlot& slot : mmio_slots_)
            if (slot.changed > next.serial)
                (*next.groups)[slot.group].rows[slot.row] = mmio_groups_[slot.group].rows[slot.row];
    } else {
        // Someone still holds the older answer, or there is none yet, so a full copy takes its
        // place and the holder's rows stay as they were.
        next.groups = std::make_shared<std::vector<MmioGroup>>(mmio_groups_);
    }
    next.serial = mmio_serial_;
    // Makes the answer just brought up to date the latest, so the previous one becomes the
    // candidate for the next update.
    mmio_latest_ = 1 - mmio_latest_;
    return next.groups;
}

}  // namespace zelvo::snes::debug
