// The player's adapter over the core-handle library: copies library values into the program's
// records and turns every failure of a guarded call into zelvo::Error.

#include "zelvo/core-handle/core_handle.hpp"

#include <optional>
#include <stdexcept>
#include <utility>

#include <fmt/format.h>

#include "zelvo/common/text.hpp"
#include "zelvo/core-handle/ffi.hpp"
#include "zelvo/settings/background_writer.hpp"

namespace zelvo::player {
namespace {

// A zelvo::Error passes unchanged; any other standard exception becomes one with its text.
template <typename F>
decltype(auto) guarded(F&& call) {
    // Both return forms have to work through one wrapper: save_state gives a value back, while
    // load_state gives void. decltype(auto) with a plain return covers both.
    try {
        return std::forward<F>(call)();
    } catch (const Error&) {
        // A bare throw passes on the same object, so a type derived from Error keeps its own type.
        throw;
    } catch (const std::exception& e) {
        throw Error(e.what());
    }
}

// Turns an error result into a thrown ffi::Failure. The result comes in by value, so the value can
// be moved out instead of copied.
template <typename T>
T take(ffi::Result<T> result) {
    if (!result) throw ffi::Failure(result.error());
    return std::move(*result);
}

// A void result holds no value to move out, so it needs this overload; only the error is looked
// at.
inline void take(ffi::Result<void> result) {
    if (!result) throw ffi::Failure(result.error());
}

// The enumerator's number is the index into the library's list of systems. An index that the
// library refuses throws, which is why the callers run this inside guarded.
ffi::SystemValue system_value(System system) { return take(ffi::system_at(static_cast<std::size_t>(system))); }

// Takes the library's record by value so that its strings can be moved. The library marks absent
// facts with plain numbers, and these marks are undone here.
CartridgeRecord from_library(ffi::CartridgeRecord record) {
    CartridgeRecord out;
    out.title = std::move(record.title);
    out.system = std::move(record.system);
    out.region = std::move(record.region);
    out.crc32 = record.crc32;
    out.battery = record.battery;
    out.save_size = record.save_size;
    out.sha1 = std::move(record.sha1);
    out.rom_size = record.rom_size;
    // cartridge_record writes 2 when the cartridge names no standard, so only 0 and 1 are cast and
    // anything above leaves the field alone.
    if (record.video_standard <= 1) out.video_standard = static_cast<VideoStandard>(record.video_standard);
    // 0 is the mark for no save kind. Other values stay in the library's numbering, where the
    // core's code 2 arrives as 3.
    if (record.save_kind != 0) out.save_kind = record.save_kind;
    return out;
}

// The callers run this outside guarded, so a bad text reaches the program as
// std::invalid_argument.
void require_utf8(std::string_view text) {
    if (!text::is_valid_utf8(text)) throw std::invalid_argument("text argument is not valid UTF-8");
}

}  // namespace

CoreHandle::CoreHandle(System system, std::span<const std::uint8_t> rom) {
    // create_core copies the ROM into its own vector, so the caller's bytes need not outlive this
    // call. If anything throws, no handle comes into being.
    core_ = guarded([&] { return take(ffi::create_core(system_value(system), rom)); });
}

// The core must not be null, because the methods below dereference core_ without a test. For the
// same reason a handle that was moved from may only be destroyed or assigned to.
CoreHandle::CoreHandle(std::unique_ptr<ffi::ZelvoCore> core) noexcept : core_(std::move(core)) {}
CoreHandle::CoreHandle(CoreHandle&& other) noexcept = default;
CoreHandle& CoreHandle::operator=(CoreHandle&& other) noexcept = default;
CoreHandle::~CoreHandle() = default;

void CoreHandle::reset() { core_->reset(); }
void CoreHandle::run_frame() { core_->run_frame(); }

std::optional<AudioSpec> CoreHandle::audio_spec() const {
    const ffi::AudioSpec spec = core_->audio_spec();
    // Zero channels is the library's mark for a core without audio.
    if (spec.channels == 0) return std::nullopt;
    return AudioSpec{spec.sample_rate, spec.channels};
}

// The span views the library's own buffer. The next drain, a reset or a successful load_state
// empties that buffer, so the samples must be used or copied before then.
std::span<const std::int16_t> CoreHandle::drain_audio() { return core_->drain_audio(); }

void CoreHandle::set_button(std::uint32_t controller, Button button, bool pressed) {
    // The value goes over as it is: the library ignores one outside the pad's ids.
    core_->set_button(controller, static_cast<ffi::ButtonValue>(button), pressed);
}

std::vector<ControllerInfo> CoreHandle::controllers() const {
    std::vector<ControllerInfo> list;
    // The loop keeps the returned list alive, and the list is this call's own copy, so the names
    // can be moved out of it.
    for (ffi::ControllerInfo& port : core_->controllers()) {
        ControllerInfo info;
        info.id = port.id;
        info.name = std::move(port.name);
        info.buttons.reserve(port.buttons.size());
        for (const ffi::ButtonValue b : port.buttons) info.buttons.push_back(static_cast<Button>(b));
        list.push_back(std::move(info));
    }
    return list;
}

CartridgeRecord CoreHandle::cartridge_info() const { return from_library(core_->cartridge_info()); }

// Size and pixels come from two library calls that apply the same validity test, so a bad frame
// gives zero sizes together with an empty span. No frame may be run between the two.
FrameView CoreHandle::frame() const {
    const ffi::FrameInfo info = core_->frame_info();
    return {info.width, info.height, core_->frame_rgba()};
}

// 0 means that the core gave no usable interval, so test for it before using the value as a
// period.
std::uint64_t CoreHandle::frame_interval_ns() const { return core_->frame_interval_ns(); }

std::vector<std::uint8_t> CoreHandle::save_state() {
    return guarded([&] { return take(core_->save_state()); });
}

void CoreHandle::load_state(std::span<const std::uint8_t> bytes) {
    // Success also drops the samples not yet drained; a refused state leaves them in place.
    guarded([&] { take(core_->load_state(bytes)); });
}

// An empty span can mean that the core has no save RAM or that persistence is off, so it must not
// be written over an existing save file.
std::span<const std::uint8_t> CoreHandle::persistable_save_ram() const { return core_->persistable_save_ram(); }
void CoreHandle::inhibit_save_ram_persistence() { core_->inhibit_save_ram_persistence(); }
// A false result also turns persistence off for this handle, as inhibit_save_ram_persistence does.
bool CoreHandle::load_save_ram(std::span<const std::uint8_t> bytes) { return core_->load_save_ram(bytes); }
std::string CoreHandle::save_ram_path() const { return core_->save_ram_path(); }

std::string CoreHandle::state_path(unsigned slot) const {
    return guarded([&] {
        // Cut to a byte, slot 256 would name the quick slot.
        if (slot > 0xFF) throw Error(fmt::format("invalid state slot index {}", slot));
        // Slot 0 is the quick slot and 1 to 10 are the numbered ones. Slots 11 to 255 pass the
        // test above and are refused by the library with the same message.
        return take(core_->state_path(static_cast<std::uint8_t>(slot)));
    });
}

std::size_t system_count() noexcept { return ffi::system_count(); }

std::vector<System> systems() {
    std::vector<System> list;
    // Relies on the enumerators of System being numbered from 0 in the library's order, as
    // system_value does.
    for (std::size_t i = 0; i < ffi::system_count(); ++i) list.push_back(static_cast<System>(i));
    return list;
}

System system_from_index(std::size_t index) {
    return guarded([&] {
        // Called only for its check: an index outside the list throws, so the cast below is not
        // reached.
        take(ffi::system_at(index));
        return static_cast<System>(index);
    });
}

std::string system_name(System system) {
    return guarded([&] { return take(ffi::system_name(system_value(system))); });
}

std::string system_slug(System system) {
    return guarded([&] { return take(ffi::system_slug(system_value(system))); });
}

std::vector<std::string> system_extensions(System system) {
    return guarded([&] { return take(ffi::system_extensions(system_value(system))); });
}

CartridgeRecord inspect_cartridge(System system, std::span<const std::uint8_t> rom) {
    return guarded([&] { return from_library(take(ffi::inspect_cartridge(system_value(system), rom))); });
}

std::vector<std::uint8_t> fetch_wheel_artwork(System system, std::span<const std::uint8_t> rom) {
    // The library inspects the ROM first, so one that it cannot read ends the call before any
    // fetch.
    return guarded([&] { return take(ffi::fetch_wheel_artwork(system_value(system), rom)); });
}

// There is no guarded here or in the settings calls below, so a failure leaves as the ffi::Failure
// that take throws.
std::string api_key() { return take(ffi::api_key()); }

void set_api_key(std::string_view key) {
    require_utf8(key);
    take(ffi::set_api_key(key));
}

std::string frontend_json(std::string_view name) {
    require_utf8(name);
    return take(ffi::frontend_json(name));
}

// Keys that the new JSON lacks keep their value in the file. This call sets no bound on the wait
// for another program's lock, unlike the attempts of SettingsSaver.
void save_frontend_json(std::string_view name, std::string_view json) {
    require_utf8(name);
    require_utf8(json);
    take(ffi::save_frontend_json(name, json));
}

// One attempt's wait for the lock, short because the UI thread's reads of the table wait for a save in
// progress; then a pause before the next.
struct SettingsSaver::Impl {
    std::string name;
    settings::BackgroundWriter writer;

    Impl(std::string n, std::function<void()> wake)
        : name(std::move(n)),
          writer(1, std::move(wake),
                 {.attempt_wait = std::chrono::milliseconds(200), .retry_pause = std::chrono::milliseconds(1000)}) {}
};

SettingsSaver::SettingsSaver(std::string name, std::function<void()> wake)
    : impl_(std::make_unique<Impl>(std::move(name), std::move(wake))) {
    // Checks the stored copy because the parameter has already been moved from. A throw here still
    // destroys impl_.
    require_utf8(impl_->name);
}

SettingsSaver::~SettingsSaver() = default;

void SettingsSaver::save(std::string json) {
    // Checked before queuing, so the caller learns of bad text at once and not through a later
    // report.
    require_utf8(json);
    // The job owns copies of both texts, so it does not depend on this object or on the caller's
    // string.
    impl_->writer.want(
        0, [name = impl_->name, json = std::move(json)](settings::LockWait wait) -> settings::WriteResult {
            // Without a wait the save has no bound, and its error is plain text, so lock_busy is
            // set to false.
            if (!wait) {
                auto done = ffi::save_frontend_json(name, json);
                if (!done) return std::unexpected(settings::WriteFailure{std::move(done.error()), false});
                return {};
            }
            auto done = ffi::save_frontend_json_within(name, json, *wait);
            if (!done)
                return std::unexpected(settings::WriteFailure{std::move(done.error().text), done.error().lock_busy});
            return {};
        });
}

namespace {

// Shared by both savers. A failed write carries its text and whether a busy lock was the cause; a
// successful one has neither.
std::vector<SettingsSaver::Report> reports_of(settings::BackgroundWriter& writer) {
    std::vector<SettingsSaver::Report> reports;
    for (settings::BackgroundWriter::Report& r : writer.take_reports()) {
        if (r.result) {
            reports.push_back({true, false, {}});
        } else {
            reports.push_back({false, r.result.error().lock_busy, std::move(r.result.error().text)});
        }
    }
    return reports;
}

// Nothing left over gives nullopt. Both savers queue under index 0 only, so the first entry is
// enough.
std::optional<std::string> finish_writer(settings::BackgroundWriter& writer, std::chrono::milliseconds bound) {
    auto left = writer.finish(bound);
    if (left.empty()) return std::nullopt;
    return std::move(left.front().second);
}

settings::WriteResult write_result(std::expected<void, ffi::WriteFailure> done) {
    if (!done) return std::unexpected(settings::WriteFailure{std::move(done.error().text), done.error().lock_busy});
    return {};
}

}  // namespace

std::vector<SettingsSaver::Report> SettingsSaver::take_reports() { return reports_of(impl_->writer); }

std::optional<std::string> SettingsSaver::finish(std::chrono::milliseconds bound) {
    return finish_writer(impl_->writer, bound);
}

// The same waits as SettingsSaver's.
struct ApiKeySaver::Impl {
    settings::BackgroundWriter writer;

    explicit Impl(std::function<void()> wake)
        : writer(1, std::move(wake),
                 {.attempt_wait = std::chrono::milliseconds(200), .retry_pause = std::chrono::milliseconds(1000)}) {}
};

ApiKeySaver::ApiKeySaver(std::function<void()> wake) : impl_(std::make_unique<Impl>(std::move(wake))) {}

ApiKeySaver::~ApiKeySaver() = default;

std::string ApiKeySaver::save(std::string_view key) {
    require_utf8(key);
    // Normalizing happens in the caller, so a refused key throws before anything is queued.
    std::string stored = take(ffi::normalize_api_key(key));
    impl_->writer.want(0, [stored](settings::LockWait wait) -> settings::WriteResult {
        if (!wait) {
            auto done = ffi::set_api_key(stored);
            if (!done) return std::unexpected(settings::WriteFailure{std::move(done.error()), false});
            return {};
        }
        return write_result(ffi::set_api_key_within(stored, *wait));
    });
    // This is the form being written, not proof that it was written; the outcome comes through
    // take_reports.
    return stored;
}

std::vector<ApiKeySaver::Report> ApiKeySaver::take_reports() { return reports_of(impl_->writer); }

std::optional<std::string> ApiKeySaver::finish(std::chrono::milliseconds bound) {
    return finish_writer(impl_->writer, bound);
}

}  // namespace zelvo::player
