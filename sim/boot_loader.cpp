/*
 * Drives the simulated boot loader one console byte at a time. Feed hands each byte to FeedByte,
 * which dispatches on state_ to the menu, confirm or line handlers. Each handler appends Steps to
 * the shared out list instead of acting itself. Menu keys '1', '2' and '9' lead through the device
 * IP, server IP and file name questions to a Fetch step, after which further bytes wait in
 * queued_. Bytes that change nothing collect in ignored_, and FlushIgnored turns them into one
 * event before the next recorded input, so events keep typing order. Until PowerOn, state_ is kOff
 * and every byte is dropped.
 */
#include "sim/boot_loader.h"

#include "sim/boot_texts.h"
#include "sim/input_parsers.h"

namespace kx::sim {
namespace {

constexpr std::size_t kMaxLine = 256;      // U-Boot's console buffer
constexpr std::size_t kMaxFileName = 128;  // U-Boot's bootfile limit
// The byte a terminal sends for Ctrl-C; FeedLine treats it as abandoning the line being typed.
constexpr char kCtrlC = 0x03;

}  // namespace

BootLoader::BootLoader(BootLoaderSettings settings) : settings_(std::move(settings)) {}

// Supplies the state field of recorded events; a value matching no case falls through the switch
// to "off".
std::string_view BootLoader::StateName(State state) {
    switch (state) {
        case State::kOff:
            return "off";
        case State::kMenu:
            return "menu";
        case State::kConfirm:
            return "confirm";
        case State::kDeviceIp:
            return "device-ip";
        case State::kServerIp:
            return "server-ip";
        case State::kFileName:
            return "file-name";
        case State::kFetching:
            return "fetching";
        case State::kCli:
            return "cli";
        case State::kBooted:
            return "booted";
    }
    return "off";
}

// Restores the addresses, both default file names and a fresh FlashModel, so each power-on starts
// from the same unit whatever was typed or written before. last_was_cr_ is cleared so a leading
// '\n' is not swallowed as the tail of an earlier CR. state_ is set by ShowMenu, after the banner
// and both pauses.
Steps BootLoader::PowerOn() {
    device_ip_ = settings_.device_ip;
    server_ip_ = settings_.server_ip;
    uboot_file_ = "uboot.bin";
    kernel_file_ = "root_uImage";
    line_.clear();
    queued_.clear();
    ignored_.clear();
    last_was_cr_ = false;
    flash_ = FlashModel{};
    Steps out;
    out.push_back(Step::Record(Event{EventType::kPowerOn, {}}));
    out.push_back(Step::Pause(kPowerOnMs));
    out.push_back(Step::Write(BannerText()));
    out.push_back(Step::Pause(kMenuMs));
    ShowMenu(out);
    return out;
}

// kPowerOff is recorded only when the unit was on, so a second PowerOff returns no steps.
// Addresses, file names and flash_ are left alone here; PowerOn overwrites them.
Steps BootLoader::PowerOff() {
    Steps out;
    if (state_ != State::kOff) out.push_back(Step::Record(Event{EventType::kPowerOff, {}}));
    state_ = State::kOff;
    queued_.clear();
    ignored_.clear();
    line_.clear();
    return out;
}

// Feeding stops as soon as a byte puts the machine in kFetching, and the rest of the chunk goes to
// queued_ unread. With "a.bin\rxy" typed at a file prompt, the '\r' emits the Fetch step and "xy"
// is queued. Ignored bytes are flushed once at the end, so a burst of them in one call becomes one
// event.
Steps BootLoader::Feed(std::string_view bytes) {
    Steps out;
    for (std::size_t i = 0; i < bytes.size(); ++i) {
        if (state_ == State::kFetching) {
            queued_.append(bytes.substr(i));
            break;
        }
        FeedByte(bytes[i], out);
    }
    FlushIgnored(out);
    return out;
}

void BootLoader::FeedByte(char byte, Steps& out) {
    // after_cr is read before last_was_cr_ is overwritten, so "\r\n" ends one line while "\n\n" or
    // "\r\r" end two. In kMenu and kConfirm a '\n' is never skipped and goes to ignored_ like any
    // other non-key byte.
    const bool after_cr = last_was_cr_;
    last_was_cr_ = byte == '\r';
    switch (state_) {
        case State::kMenu:
            FeedMenu(byte, out);
            break;
        case State::kConfirm:
            FeedConfirm(byte, out);
            break;
        case State::kDeviceIp:
        case State::kServerIp:
        case State::kFileName:
        case State::kCli:
            if (byte == '\n' && after_cr) return;  // the second half of "\r\n"
            FeedLine(byte, out);
            break;
        case State::kOff:  // a unit without power hears nothing
            break;
        case State::kFetching:
        case State::kBooted:
            ignored_ += byte;
            break;
    }
}

// The event carries the state at flush time. Every handler that changes state flushes first, so
// that state is still the one the bytes arrived in.
void BootLoader::FlushIgnored(Steps& out) {
    if (ignored_.empty()) return;
    out.push_back(Step::Record(Event{EventType::kIgnored, {}}
                                   .Add("state", std::string(StateName(state_)))
                                   .Add("bytes", ignored_)));
    ignored_.clear();
}

// In kFileName the event is named after the prompt actually shown, chosen by operation_, so
// recordings can tell the boot-loader file question from the kernel file question.
void BootLoader::RecordInput(Steps& out, std::string_view text, std::string_view end) const {
    std::string where(StateName(state_));
    if (state_ == State::kFileName) {
        where = operation_ == Operation::kFlashBootLoader ? PromptName(PromptId::kUbootFile)
                                                          : PromptName(PromptId::kKernelFile);
    }
    out.push_back(Step::Record(Event{EventType::kInput, {}}
                                   .Add("state", std::move(where))
                                   .Add("text", std::string(text))
                                   .Add("end", std::string(end))));
}

// state_ is set before the prompt is emitted, so the machine is already in kMenu when the driver
// shows it.
void BootLoader::ShowMenu(Steps& out) {
    state_ = State::kMenu;
    out.push_back(Step::Prompt(PromptId::kMenu, MenuText()));
}

// Only the six listed keys act. Anything else, Enter included, goes to ignored_ and echoes
// nothing.
void BootLoader::FeedMenu(char byte, Steps& out) {
    switch (byte) {
        case '1':
        case '2':
        case '3':
        case '4':
        case '7':
        case '9':
            break;
        default:
            ignored_ += byte;
            return;
    }
    // Pending ignored bytes are recorded before this key's input event, keeping the log in typing
    // order.
    FlushIgnored(out);
    RecordInput(out, std::string(1, byte), "");
    out.push_back(Step::Write(MenuChoiceText(byte)));
    switch (byte) {
        case '1':
            out.push_back(Step::Write(kLoadToRamText));
            operation_ = Operation::kLoadToRam;
            AskDeviceIp(out);
            break;
        case '2':
            // operation_ is set before the confirm question. RecordInput and LineDone read it
            // later to pick the boot-loader or firmware file and image kind.
            operation_ = Operation::kFlashFirmware;
            state_ = State::kConfirm;
            out.push_back(Step::Prompt(PromptId::kConfirm, std::string(kFlashFirmwareConfirm)));
            break;
        case '3':
            out.push_back(Step::Write(kBootFromFlashText));
            Boot("flash", kFlashImageAddress, out);
            break;
        case '4':
            state_ = State::kCli;
            out.push_back(Step::Write(kCliEntryText));
            out.push_back(Step::Prompt(PromptId::kCli, std::string(kCliPrompt)));
            break;
        case '7':
            out.push_back(Step::Write(kSerialLoadText));
            // Serial load only prints its notice and shows the menu again at once.
            ShowMenu(out);
            break;
        default:  // '9'
            operation_ = Operation::kFlashBootLoader;
            state_ = State::kConfirm;
            out.push_back(Step::Prompt(PromptId::kConfirm, std::string(kFlashBootLoaderConfirm)));
            break;
    }
}

// Only y, Y, n and N answer. Other bytes, Enter included, are ignored and the question stays open.
void BootLoader::FeedConfirm(char byte, Steps& out) {
    if (byte != 'y' && byte != 'Y' && byte != 'n' && byte != 'N') {
        ignored_ += byte;
        return;
    }
    FlushIgnored(out);
    RecordInput(out, std::string(1, byte), "");
    out.push_back(Step::Write(std::string(1, byte) + std::string(kNewLine)));
    if (byte == 'y' || byte == 'Y') {
        // operation_ still holds what the menu key set, so '2' and '9' share the same questions
        // from here on.
        AskDeviceIp(out);
    } else {
        out.push_back(Step::Write(kCanceledText));
        ShowMenu(out);
    }
}

// line_ is cleared so nothing typed earlier leaks into the first answer. The default shown is
// device_ip_, which an earlier round may have changed since power-on.
void BootLoader::AskDeviceIp(Steps& out) {
    state_ = State::kDeviceIp;
    line_.clear();
    out.push_back(Step::Write(kInputNewOnesText));
    out.push_back(Step::Prompt(PromptId::kDeviceIp, DeviceIpPrompt(device_ip_)));
}

void BootLoader::FeedLine(char byte, Steps& out) {
    if (byte == '\r' || byte == '\n') {
        FlushIgnored(out);
        RecordInput(out, line_, std::string(1, byte));
        out.push_back(Step::Write(kNewLine));
        LineDone(out);
        return;
    }
    // Ctrl-C discards only the partial line. At the CLI a fresh prompt follows; elsewhere the menu
    // returns, and addresses accepted in earlier questions stay changed.
    if (byte == kCtrlC) {
        FlushIgnored(out);
        RecordInput(out, line_, "ctrl-c");
        line_.clear();
        if (state_ == State::kCli) {
            out.push_back(Step::Write(kInterruptText));
            out.push_back(Step::Prompt(PromptId::kCli, std::string(kCliPrompt)));
        } else {
            out.push_back(Step::Write(kNewLine));
            ShowMenu(out);
        }
        return;
    }
    // BS and DEL both rub out one character. On an empty line nothing is echoed, so the prompt is
    // never erased.
    if (byte == '\b' || byte == 0x7f) {
        if (!line_.empty()) {
            line_.pop_back();
            out.push_back(Step::Write(kRubOut));
        }
        return;
    }
    // The cast makes bytes from 0x80 up compare as large values rather than negative ones, so they
    // are ignored along with control characters.
    const auto code = static_cast<unsigned char>(byte);
    if (code < 0x20 || code > 0x7e) {
        ignored_ += byte;
        return;
    }
    // With 256 characters typed, a 257th rings the bell and is dropped, while Enter, Ctrl-C and
    // backspace still work because they are checked first.
    if (line_.size() >= kMaxLine) {
        out.push_back(Step::Write(kBell));
        return;
    }
    line_ += byte;
    out.push_back(Step::Write(std::string(1, byte)));  // the echo
}

void BootLoader::LineDone(Steps& out) {
    // line_ is cleared after the move because a moved-from string has an unspecified value, and
    // the next line must start empty.
    const std::string line = std::move(line_);
    line_.clear();
    switch (state_) {
        case State::kDeviceIp:
        case State::kServerIp: {
            const bool device = state_ == State::kDeviceIp;
            // An empty answer keeps the default. An address IsIpv4Address rejects prints the error
            // and leaves state_ unchanged, so the same question is asked again with the old
            // default.
            if (!line.empty() && !IsIpv4Address(line)) {
                out.push_back(Step::Write(InvalidIpText(line)));
            } else if (device) {
                if (!line.empty()) device_ip_ = line;
                state_ = State::kServerIp;
            } else {
                if (!line.empty()) server_ip_ = line;
                state_ = State::kFileName;
            }
            // The prompt follows the state just chosen: the same question after an error,
            // otherwise the next one. After the server IP comes the file prompt for the current
            // operation.
            if (state_ == State::kDeviceIp) {
                out.push_back(Step::Prompt(PromptId::kDeviceIp, DeviceIpPrompt(device_ip_)));
            } else if (state_ == State::kServerIp) {
                out.push_back(Step::Prompt(PromptId::kServerIp, ServerIpPrompt(server_ip_)));
            } else if (operation_ == Operation::kFlashBootLoader) {
                out.push_back(Step::Prompt(PromptId::kUbootFile, UbootFilePrompt(uboot_file_)));
            } else {
                out.push_back(Step::Prompt(PromptId::kKernelFile, KernelFilePrompt(kernel_file_)));
            }
            break;
        }
        case State::kFileName: {
            const bool uboot = operation_ == Operation::kFlashBootLoader;
            std::string& file = uboot ? uboot_file_ : kernel_file_;
            // Names longer than kMaxFileName send the user back to the menu, while exactly 128
            // characters pass. Addresses accepted earlier stay changed.
            if (line.size() > kMaxFileName) {
                out.push_back(Step::Write(kFileNameTooLongText));
                ShowMenu(out);
                break;
            }
            // file refers to the member itself, so a typed name becomes the default for later
            // loads of the same kind until PowerOn.
            if (!line.empty()) file = line;
            // From here on Feed queues bytes instead of reading them. The Fetch step asks the
            // driver for the image, and its result returns through FetchDone.
            state_ = State::kFetching;
            out.push_back(Step::Write(TftpStartText(server_ip_, device_ip_, file)));
            out.push_back(Step::Fetch(FetchRequest{
                uboot ? ImageKind::kBootLoader : ImageKind::kFirmware, server_ip_, file}));
            break;
        }
        case State::kCli:
            RunCommand(line, out);
            break;
        default:
            break;
    }
}

}  // namespace kx::sim
