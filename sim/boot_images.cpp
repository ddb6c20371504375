// What the boot loader does with an image once it has asked for it: the end
// of a TFTP load, the flash write with its progress, and the reset or the
// boot that follows.
#include "sim/boot_loader.h"
#include "sim/boot_texts.h"

namespace kx::sim {
namespace {

// Moves the steps over in order, so replayed input follows everything already in out.
void Append(Steps& out, Steps more) {
    for (auto& step : more) out.push_back(std::move(step));
}

}  // namespace

// Anything that arrives while the state is not kFetching yields no steps, so a late or second
// result is ignored. The fetch record always comes first, with the CRC on success or the message
// on failure.
Steps BootLoader::FetchDone(const FetchResult& result) {
    Steps out;
    if (state_ != State::kFetching) return out;
    const bool uboot = operation_ == Operation::kFlashBootLoader;
    const ImageKind kind = uboot ? ImageKind::kBootLoader : ImageKind::kFirmware;
    const std::string& file = uboot ? uboot_file_ : kernel_file_;
    const bool ok = result.outcome == FetchResult::Outcome::kOk;

    Event fetched{EventType::kFetch, {}};
    fetched.Add("image", std::string(ImageName(kind)))
        .Add("file", file)
        .Add("server", server_ip_)
        .Add("ok", ok)
        .Add("size", static_cast<std::int64_t>(result.size));
    if (ok) {
        fetched.Add("crc32", Crc32Hex(result.crc32));
    } else {
        fetched.Add("error", result.message);
    }
    out.push_back(Step::Record(std::move(fetched)));

    // The success paths may change this again through Boot or Reset. A refused flash write leaves
    // it at the menu.
    state_ = State::kMenu;  // every failure below goes back to the menu
    switch (result.outcome) {
        case FetchResult::Outcome::kOk:
            out.push_back(Step::Write(TftpDoneText(result.size)));
            if (operation_ == Operation::kLoadToRam) {
                Boot("ram", kRamImageAddress, out);
            } else {
                FlashWrite(kind, result, out);
            }
            break;
        case FetchResult::Outcome::kServerError:
            out.push_back(Step::Write(TftpErrorText(result.message, result.tftp_code)));
            ShowMenu(out);
            break;
        case FetchResult::Outcome::kNoAnswer:
            out.push_back(Step::Write(kTftpNoAnswerText));
            ShowMenu(out);
            break;
        case FetchResult::Outcome::kTooLarge:
            out.push_back(Step::Write(LoadTooLargeText(kRamLoadMax)));
            ShowMenu(out);
            break;
    }

    // A moved-from string has no fixed content, so clear makes queued_ empty before Feed runs.
    // Feed can then queue new input of its own.
    std::string queued = std::move(queued_);
    queued_.clear();
    Append(out, Feed(queued));
    return out;
}

// Two steps for each block of the size: a progress mark, then a pause of ms_per_block.
void BootLoader::BlockProgress(std::uint64_t bytes, int ms_per_block, Steps& out) {
    for (std::uint64_t i = 0; i < BlocksFor(bytes); ++i) {
        out.push_back(Step::Write(kBlockDone));
        out.push_back(Step::Pause(ms_per_block));
    }
}

// An empty image or one above the area limit is refused, recorded with its size, and the menu is
// shown again. Otherwise the erase span is rounded up to whole erase blocks, BlocksFor(size) ×
// kEraseBlock. Erase progress comes before program progress, each block with its own delay.
void BootLoader::FlashWrite(ImageKind kind, const FetchResult& result, Steps& out) {
    const bool uboot = kind == ImageKind::kBootLoader;
    const ImageArea area = AreaOf(kind);
    Event written{EventType::kFlashWrite, {}};
    written.Add("image", std::string(ImageName(kind)));
    if (result.size == 0 || result.size > area.limit) {
        out.push_back(Step::Write(FlashRefusedText(result.size == 0, uboot, area.limit)));
        out.push_back(Step::Record(std::move(
            written.Add("ok", false).Add("size", static_cast<std::int64_t>(result.size)))));
        ShowMenu(out);
        return;
    }
    const std::uint64_t span = BlocksFor(result.size) * kEraseBlock;
    out.push_back(Step::Write(FlashCopyText(uboot, result.size, area.offset, span)));
    BlockProgress(result.size, kEraseBlockMs, out);
    out.push_back(Step::Write(ProgramStartText(area.offset, result.size)));
    BlockProgress(result.size, kWriteBlockMs, out);
    out.push_back(Step::Write(kFlashDoneText));
    out.push_back(Step::Record(std::move(written.Add("ok", true)
                                             .Add("offset", "0x" + Hex(area.offset))
                                             .Add("size", static_cast<std::int64_t>(result.size))
                                             .Add("crc32", Crc32Hex(result.crc32)))));
    // The model changes after the steps are queued. A new boot loader then resets the unit, and
    // new firmware boots straight from flash.
    flash_.Write(kind, result.size, result.crc32);
    if (uboot) {
        Reset("boot loader written", out);
    } else {
        Boot("flash", kFlashImageAddress, out);
    }
}

// The reset is recorded with its cause and followed by a pause. If the boot loader was erased, the
// state becomes kOff and no banner or menu follows.
void BootLoader::Reset(std::string_view cause, Steps& out) {
    out.push_back(Step::Record(Event{EventType::kReset, {}}.Add("cause", std::string(cause))));
    out.push_back(Step::Pause(kResetMs));
    if (flash_.boot_loader_erased()) {
        // Nothing left to run: the unit stays silent until its next power-on.
        out.push_back(Step::Record(Event{EventType::kBricked, {}}));
        state_ = State::kOff;
        return;
    }
    out.push_back(Step::Write(BannerText()));
    out.push_back(Step::Pause(kMenuMs));
    ShowMenu(out);
}

void BootLoader::Boot(std::string_view source, std::string_view address, Steps& out) {
    // Only a boot from flash checks the firmware; a boot from RAM skips that check.
    const bool from_flash = source == "flash";
    Event booted{EventType::kBoot, {}};
    booted.Add("source", std::string(source)).Add("address", std::string(address));
    // Erased firmware prints the bad-magic line and drops to the command line with its prompt
    // instead of booting.
    if (from_flash && flash_.firmware() == FlashModel::Firmware::kErased) {
        out.push_back(Step::Write(BootingLine(address) + std::string(kBadMagicText)));
        out.push_back(Step::Record(std::move(booted.Add("ok", false))));
        state_ = State::kCli;
        out.push_back(Step::Prompt(PromptId::kCli, std::string(kCliPrompt)));
        return;
    }
    // The booting line goes out as a prompt step with its own id, and the pauses that follow stand
    // for the uncompress and the kernel start. The firmware is reported as written or factory, and
    // only written firmware carries a CRC.
    out.push_back(Step::Prompt(PromptId::kBootBanner, BootingLine(address)));
    out.push_back(Step::Write(ImageHeaderText(flash_.firmware_size())));
    booted.Add("ok", true);
    if (from_flash) {
        const bool written = flash_.firmware() == FlashModel::Firmware::kWritten;
        booted.Add("firmware", written ? "written" : "factory");
        if (written) booted.Add("crc32", Crc32Hex(flash_.firmware_crc32()));
    }
    out.push_back(Step::Record(std::move(booted)));
    state_ = State::kBooted;
    out.push_back(Step::Pause(kUncompressMs));
    out.push_back(Step::Write(kStartingKernelText));
    out.push_back(Step::Pause(kKernelStartMs));
    out.push_back(Step::Write(KernelLines()));
}

}  // namespace kx::sim
