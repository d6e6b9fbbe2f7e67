#pragma once
// The GBA's memory-mapped register objects: a static description (name, group, address, width,
// read and write masks, bit fields) bound to the storage of the unit that owns the register, with
// an optional write hook that replaces the default masked store.
//
// How an owner registers a register on the bus:
//
//   void dispstat_written(mmio::IoRegister& reg, mmio::GbaBus& bus, std::uint32_t value,
//                         std::uint32_t mask) {
//       auto& ppu = reg.context_as<GbaPpu>();
//       reg.store_masked(value, mask);          // the default write, then the side effect
//       ...
//   }
//   bus.register_io(mmio::IoRegister(mmio::register_spec(mmio::RegisterId::DISPSTAT),
//                                    ppu.dispstat, &dispstat_written, &ppu));
//
// The hook is handed the effective mask (write mask & the written byte lanes) and is only called
// when that mask is non-zero. A peek (`IoRegister::peek`) returns the stored value & read mask and
// never calls a hook. The storage and the context must stay where they are for as long as the bus
// that holds the register: the owning machine is not moved after it was wired.

#include <cstdint>
#include <span>
#include <string_view>

namespace zelvo::gba::mmio {

class GbaBus;
class IoRegister;

enum class FieldKind : std::uint8_t { flag, number, enumeration };

struct EnumValue {
    std::uint32_t value;
    std::string_view label;
};

struct Enumeration {
    std::string_view name;
    std::span<const EnumValue> values;
};

// One named bit field, for the debugger's register panel.
struct IoField {
    std::string_view name;
    std::uint8_t offset;
    std::uint8_t width;
    FieldKind kind;
    const Enumeration* enumeration;  // set for FieldKind::enumeration only
};

// The fixed facts of one register, as the hardware defines them.
struct RegisterSpec {
    std::string_view name;
    std::string_view group;  // "PPU", "DMA", "Keypad" or "IRQ"
    std::uint32_t address;
    std::uint8_t width;  // bits: 8, 16 or 32
    std::uint32_t read_mask;
    std::uint32_t write_mask;
    std::span<const IoField> fields;
};

// What the debugger's register panel shows of a register.
struct RegisterDescription {
    std::string_view name;
    std::string_view group;
    std::span<const IoField> fields;
    std::uint32_t address;
    std::uint32_t read_mask;
    std::uint32_t write_mask;
    std::uint8_t width;
};

// `mask` is the effective mask: write mask & byte lanes, never 0 when the hook is called.
using WriteHook = void (*)(IoRegister& reg, GbaBus& bus, std::uint32_t value, std::uint32_t mask);
// `mask` is read mask & byte lanes, never 0 when the hook is called; the result is masked again.
using ReadHook = std::uint32_t (*)(const IoRegister& reg, GbaBus& bus, std::uint32_t mask);

class IoRegister {
public:
    // The storage's width must match the register's; a mismatch is a wiring fault and stops the
    // program.
    IoRegister(const RegisterSpec& spec, std::uint8_t& storage, WriteHook write_hook = nullptr,
               void* context = nullptr) noexcept;
    IoRegister(const RegisterSpec& spec, std::uint16_t& storage, WriteHook write_hook = nullptr,
               void* context = nullptr) noexcept;
    IoRegister(const RegisterSpec& spec, std::uint32_t& storage, WriteHook write_hook = nullptr,
               void* context = nullptr) noexcept;

    const RegisterSpec& spec() const noexcept { return *spec_; }
    std::string_view name() const noexcept { return spec_->name; }
    std::uint32_t address() const noexcept { return spec_->address; }
    std::uint8_t width() const noexcept { return spec_->width; }
    std::uint32_t read_mask() const noexcept { return spec_->read_mask; }
    std::uint32_t write_mask() const noexcept { return spec_->write_mask; }

    RegisterDescription describe() const noexcept;

    // The stored value, unmasked.
    std::uint32_t raw() const noexcept {
        switch (spec_->width) {
            case 8: return *static_cast<const std::uint8_t*>(storage_);
            case 16: return *static_cast<const std::uint16_t*>(storage_);
            default: return *static_cast<const std::uint32_t*>(storage_);
        }
    }
    // The stored value & read mask: what the debugger sees, without hooks.
    std::uint32_t peek() const noexcept { return raw() & spec_->read_mask; }

    // Bus read with byte-lane mask `lanes` (in the register's own bit positions).
    std::uint32_t read(GbaBus& bus, std::uint32_t lanes) const;
    // Bus write with byte-lane mask `lanes`: the hook, or the default masked store.
    void write(GbaBus& bus, std::uint32_t value, std::uint32_t lanes);

    // Replaces the stored value as a whole (savestate restore, the owner's own updates).
    void store(std::uint32_t value) noexcept;
    // The default write: stored := (value & mask) | (stored & ~mask).
    void store_masked(std::uint32_t value, std::uint32_t mask) noexcept { store((value & mask) | (raw() & ~mask)); }

    void set_read_hook(ReadHook hook) noexcept { read_hook_ = hook; }
    bool has_read_hook() const noexcept { return read_hook_ != nullptr; }
    bool has_write_hook() const noexcept { return write_hook_ != nullptr; }

    void* context() const noexcept { return context_; }
    template <class T>
    T& context_as() const noexcept {
        return *static_cast<T*>(context_);
    }

private:
    const RegisterSpec* spec_;
    void* storage_;
    WriteHook write_hook_;
    ReadHook read_hook_ = nullptr;
    void* context_;
};

}  // namespace zelvo::gba::mmio
