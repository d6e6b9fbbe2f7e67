// Wires the picture unit into the GBA bus: its rows of the I/O register catalogue (DISPCTL to
// BLDY) over its own storage, with the DISPSTAT and reference-point hooks, and the handlers of the
// palette RAM, VRAM and OAM blocks.

#include "zelvo/gba/mmio/bus.hpp"
#include "zelvo/gba/mmio/io_register.hpp"
#include "zelvo/gba/mmio/registers.hpp"
#include "zelvo/gba/ppu/ppu.hpp"

namespace zelvo::gba::ppu {

namespace {

using mmio::GbaBus;
using mmio::IoRegister;
using mmio::RegisterId;
using mmio::Width;

// The unit is recovered from the register's context, so this hook fits only registers added with a
// `GbaPpu` as context, as `register_io` does by passing `this`.
void dispstat_written(IoRegister& reg, GbaBus&, std::uint32_t value, std::uint32_t mask) {
    reg.context_as<GbaPpu>().write_dispstat(value, mask);
}

// The hook signature has no room for an index, so each reference point gets its own instantiation
// and `Index` alone tells `write_bg_ref` which one was written.
template <unsigned Index>
void reference_point_written(IoRegister& reg, GbaBus&, std::uint32_t value, std::uint32_t mask) {
    reg.context_as<GbaPpu>().write_bg_ref(Index, value, mask);
}

// The member functions are template arguments, so the lambdas capture nothing and reach the unit
// only through `context`. That is a plain pointer to `ppu`, which must outlive the use of the
// handler.
template <std::uint32_t (GbaPpu::*Read)(std::uint32_t, unsigned) const noexcept,
          void (GbaPpu::*Write)(std::uint32_t, std::uint32_t, unsigned) noexcept>
mmio::RegionHandler handler(GbaPpu& ppu) {
    mmio::RegionHandler h;
    h.context = &ppu;
    h.read = [](void* context, std::uint32_t address, Width width) -> std::uint32_t {
        return (static_cast<const GbaPpu*>(context)->*Read)(address, mmio::width_bytes(width));
    };
    h.write = [](void* context, std::uint32_t address, Width width, std::uint32_t value) {
        (static_cast<GbaPpu*>(context)->*Write)(address, value, mmio::width_bytes(width));
    };
    // Reads have no side effects, so the debugger's peeks are plain reads.
    h.peek = h.read;
    return h;
}

}  // namespace

// The registers and the three memory handlers carry a pointer to this object, so it must neither
// move nor be destroyed while the bus can still call them.
void GbaPpu::register_io(mmio::GbaBus& bus) {
    // `storage` is taken by reference so that the register is built on the unit's own field, not
    // on a local copy. The hook stays null except for DISPSTAT and the four reference points.
    auto add = [&](RegisterId id, auto& storage, mmio::WriteHook hook = nullptr) {
        bus.register_io(IoRegister(mmio::register_spec(id), storage, hook, this));
    };
    // The affine parameters are signed; the register objects see their unsigned bit patterns.
    auto bits = [](std::int16_t& value) -> std::uint16_t& { return reinterpret_cast<std::uint16_t&>(value); };

    add(RegisterId::DISPCTL, dispctl);
    add(RegisterId::DISPSTAT, dispstat, &dispstat_written);
    add(RegisterId::VCOUNT, vcount);
    add(RegisterId::BG0CNT, bgcnt[0]);
    add(RegisterId::BG1CNT, bgcnt[1]);
    add(RegisterId::BG2CNT, bgcnt[2]);
    add(RegisterId::BG3CNT, bgcnt[3]);
    add(RegisterId::BG0HOFS, hofs[0]);
    add(RegisterId::BG0VOFS, vofs[0]);
    add(RegisterId::BG1HOFS, hofs[1]);
    add(RegisterId::BG1VOFS, vofs[1]);
    add(RegisterId::BG2HOFS, hofs[2]);
    add(RegisterId::BG2VOFS, vofs[2]);
    add(RegisterId::BG3HOFS, hofs[3]);
    add(RegisterId::BG3VOFS, vofs[3]);
    add(RegisterId::BG2PA, bits(bg2_params[0]));
    add(RegisterId::BG2PB, bits(bg2_params[1]));
    add(RegisterId::BG2PC, bits(bg2_params[2]));
    add(RegisterId::BG2PD, bits(bg2_params[3]));
    // `bg_ref` holds X then Y of BG2, then X then Y of BG3. The hook's index must equal the
    // element's: BG3X pairs `bg_ref[2]` with `<2>`, and a mismatch would report the write for
    // another reference point.
    add(RegisterId::BG2X, bg_ref[0], &reference_point_written<0>);
    add(RegisterId::BG2Y, bg_ref[1], &reference_point_written<1>);
    add(RegisterId::BG3PA, bits(bg3_params[0]));
    add(RegisterId::BG3PB, bits(bg3_params[1]));
    add(RegisterId::BG3PC, bits(bg3_params[2]));
    add(RegisterId::BG3PD, bits(bg3_params[3]));
    add(RegisterId::BG3X, bg_ref[2], &reference_point_written<2>);
    add(RegisterId::BG3Y, bg_ref[3], &reference_point_written<3>);
    add(RegisterId::WIN0H, winh[0]);
    add(RegisterId::WIN1H, winh[1]);
    add(RegisterId::WIN0V, winv[0]);
    add(RegisterId::WIN1V, winv[1]);
    add(RegisterId::WININ, winin);
    add(RegisterId::WINOUT, winout);
    add(RegisterId::MOSAIC, mosaic);
    add(RegisterId::BLDCNT, bldcnt);
    add(RegisterId::BLDALPHA, bldalpha);
    add(RegisterId::BLDY, bldy);

    // Each range spans 16 MiB, far more than the memory behind it, and `handler` passes the
    // address on unreduced. Turning it into an offset is left to the read and write members.
    bus.map_range(0x05000000, 0x05FFFFFF, handler<&GbaPpu::read_palette, &GbaPpu::write_palette>(*this));
    bus.map_range(0x06000000, 0x06FFFFFF, handler<&GbaPpu::read_vram, &GbaPpu::write_vram>(*this));
    bus.map_range(0x07000000, 0x07FFFFFF, handler<&GbaPpu::read_oam, &GbaPpu::write_oam>(*this));
}

}  // namespace zelvo::gba::ppu
