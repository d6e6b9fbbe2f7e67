// Register objects: masked reads and writes through byte lanes, with the owner's optional hooks.

#include "zelvo/gba/mmio/io_register.hpp"

#include "zelvo/common/fatal.hpp"

namespace zelvo::gba::mmio {

namespace {

// Runs in the constructors' initializer lists, before the untyped storage pointer can be used.
// store() picks its cast from spec.width alone, so a 32-bit spec over 16-bit storage would write
// past the variable.
const RegisterSpec& checked(const RegisterSpec& spec, std::uint8_t storage_bits) noexcept {
    if (spec.width != 8 && spec.width != 16 && spec.width != 32) zelvo::fatal("unsupported register width");
    if (spec.width != storage_bits) zelvo::fatal("register storage width differs from the register's width");
    return spec;
}

}  // namespace

// Both the spec and the storage are kept by address, so they must outlive the register and its
// copies.
IoRegister::IoRegister(const RegisterSpec& spec, std::uint8_t& storage, WriteHook write_hook, void* context) noexcept
    : spec_(&checked(spec, 8)), storage_(&storage), write_hook_(write_hook), context_(context) {}

IoRegister::IoRegister(const RegisterSpec& spec, std::uint16_t& storage, WriteHook write_hook, void* context) noexcept
    : spec_(&checked(spec, 16)), storage_(&storage), write_hook_(write_hook), context_(context) {}

IoRegister::IoRegister(const RegisterSpec& spec, std::uint32_t& storage, WriteHook write_hook, void* context) noexcept
    : spec_(&checked(spec, 32)), storage_(&storage), write_hook_(write_hook), context_(context) {}

RegisterDescription IoRegister::describe() const noexcept {
    return {spec_->name,      spec_->group,      spec_->fields, spec_->address,
            spec_->read_mask, spec_->write_mask, spec_->width};
}

// Replaces the whole value without applying the write mask; callers that need masking do it first.
void IoRegister::store(std::uint32_t value) noexcept {
    switch (spec_->width) {
        case 8: *static_cast<std::uint8_t*>(storage_) = static_cast<std::uint8_t>(value); break;
        case 16: *static_cast<std::uint16_t*>(storage_) = static_cast<std::uint16_t>(value); break;
        default: *static_cast<std::uint32_t*>(storage_) = value; break;
    }
}

std::uint32_t IoRegister::read(GbaBus& bus, std::uint32_t lanes) const {
    const std::uint32_t mask = spec_->read_mask & lanes;
    // A write-only register, or lanes it does not cover, gives 0 before the hook can run.
    if (mask == 0) return 0;
    // Masked again, so a hook cannot return bits outside the read mask.
    if (read_hook_ != nullptr) return read_hook_(*this, bus, mask) & mask;
    return raw() & mask;
}

void IoRegister::write(GbaBus& bus, std::uint32_t value, std::uint32_t lanes) {
    const std::uint32_t mask = spec_->write_mask & lanes;
    if (mask == 0) return;
    if (write_hook_ != nullptr) {
        // The hook replaces the store: it gets the value unmasked and must apply the mask itself.
        write_hook_(*this, bus, value, mask);
    } else {
        store_masked(value, mask);
    }
}

}  // namespace zelvo::gba::mmio
