#include "boot_loader.h"

#include "boot_texts.h"
#include "input_parsers.h"

namespace kx::sim {
namespace {

constexpr std::size_t kMaxLine = 256;      // U-Boot's console buffer
constexpr std::size_t kMaxFileName = 128;  // U-Boot's bootfile limit
constexpr char kCtrlC = 0x03;

}  // namespace

BootLoader::BootLoader(BootLoaderSettings settings) : settings_(std::move(settings)) {}

std::string_view BootLoader::StateName(State state) {
    switch (state) {
        case State::Off:
            return "off";
        case State::Menu:
            return "menu";
        case State::Confirm:
            return "confirm";
        case State::DeviceIp:
            return "device-ip";
        case State::ServerIp:
            return "server-ip";
        case State::FileName:
            return "file-name";
        case State::Fetching:
            return "fetching";
        case State::Cli:
            return "cli";
        case State::Booted:
            return "booted";
    }
    return "off";
}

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
    out.push_back(Step::Record(Event{EventType::PowerOn, {}}));
    out.push_back(Step::Pause(kPowerOnMs));
    out.push_back(Step::Write(BannerText()));
    out.push_back(Step::Pause(kMenuMs));
    ShowMenu(out);
    return out;
}

Steps BootLoader::PowerOff() {
    Steps out;
    if (state_ != State::Off) out.push_back(Step::Record(Event{EventType::PowerOff, {}}));
    state_ = State::Off;
    queued_.clear();
    ignored_.clear();
    line_.clear();
    return out;
}

Steps BootLoader::Feed(std::string_view bytes) {
    Steps out;
    for (std::size_t i = 0; i < bytes.size(); ++i) {
        if (state_ == State::Fetching) {
            queued_.append(bytes.substr(i));
            break;
        }
        FeedByte(bytes[i], out);
    }
    FlushIgnored(out);
    return out;
}

void BootLoader::FeedByte(char byte, Steps& out) {
    const bool after_cr = last_was_cr_;
    last_was_cr_ = byte == '\r';
    switch (state_) {
        case State::Menu:
            FeedMenu(byte, out);
            break;
        case State::Confirm:
            FeedConfirm(byte, out);
            break;
        case State::DeviceIp:
        case State::ServerIp:
        case State::FileName:
        case State::Cli:
            if (byte == '\n' && after_cr) return;  // the second half of "\r\n"
            FeedLine(byte, out);
            break;
        case State::Off:  // a unit without power hears nothing
            break;
        case State::Fetching:
        case State::Booted:
            ignored_ += byte;
            break;
    }
}

void BootLoader::FlushIgnored(Steps& out) {
    if (ignored_.empty()) return;
    out.push_back(Step::Record(Event{EventType::Ignored, {}}
                                   .Add("state", std::string(StateName(state_)))
                                   .Add("bytes", ignored_)));
    ignored_.clear();
}

void BootLoader::RecordInput(Steps& out, std::string_view text, std::string_view end) const {
    std::string where(StateName(state_));
    if (state_ == State::FileName) {
        where = operation_ == Operation::FlashBootLoader ? PromptName(PromptId::UbootFile)
                                                         : PromptName(PromptId::KernelFile);
    }
    out.push_back(Step::Record(Event{EventType::Input, {}}
                                   .Add("state", std::move(where))
                                   .Add("text", std::string(text))
                                   .Add("end", std::string(end))));
}

void BootLoader::ShowMenu(Steps& out) {
    state_ = State::Menu;
    out.push_back(Step::Prompt(PromptId::Menu, MenuText()));
}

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
    FlushIgnored(out);
    RecordInput(out, std::string(1, byte), "");
    out.push_back(Step::Write(MenuChoiceText(byte)));
    switch (byte) {
        case '1':
            out.push_back(Step::Write(kLoadToRamText));
            operation_ = Operation::LoadToRam;
            AskDeviceIp(out);
            break;
        case '2':
            operation_ = Operation::FlashFirmware;
            state_ = State::Confirm;
            out.push_back(Step::Prompt(PromptId::Confirm, std::string(kFlashFirmwareConfirm)));
            break;
        case '3':
            out.push_back(Step::Write(kBootFromFlashText));
            Boot("flash", kFlashImageAddress, out);
            break;
        case '4':
            state_ = State::Cli;
            out.push_back(Step::Write(kCliEntryText));
            out.push_back(Step::Prompt(PromptId::Cli, std::string(kCliPrompt)));
            break;
        case '7':
            out.push_back(Step::Write(kSerialLoadText));
            ShowMenu(out);
            break;
        default:  // '9'
            operation_ = Operation::FlashBootLoader;
            state_ = State::Confirm;
            out.push_back(Step::Prompt(PromptId::Confirm, std::string(kFlashBootLoaderConfirm)));
            break;
    }
}

void BootLoader::FeedConfirm(char byte, Steps& out) {
    if (byte != 'y' && byte != 'Y' && byte != 'n' && byte != 'N') {
        ignored_ += byte;
        return;
    }
    FlushIgnored(out);
    RecordInput(out, std::string(1, byte), "");
    out.push_back(Step::Write(std::string(1, byte) + std::string(kNewLine)));
    if (byte == 'y' || byte == 'Y') {
        AskDeviceIp(out);
    } else {
        out.push_back(Step::Write(kCanceledText));
        ShowMenu(out);
    }
}

void BootLoader::AskDeviceIp(Steps& out) {
    state_ = State::DeviceIp;
    line_.clear();
    out.push_back(Step::Write(kInputNewOnesText));
    out.push_back(Step::Prompt(PromptId::DeviceIp, DeviceIpPrompt(device_ip_)));
}

void BootLoader::FeedLine(char byte, Steps& out) {
    if (byte == '\r' || byte == '\n') {
        FlushIgnored(out);
        RecordInput(out, line_, std::string(1, byte));
        out.push_back(Step::Write(kNewLine));
        LineDone(out);
        return;
    }
    if (byte == kCtrlC) {
        FlushIgnored(out);
        RecordInput(out, line_, "ctrl-c");
        line_.clear();
        if (state_ == State::Cli) {
            out.push_back(Step::Write(kInterruptText));
            out.push_back(Step::Prompt(PromptId::Cli, std::string(kCliPrompt)));
        } else {
            out.push_back(Step::Write(kNewLine));
            ShowMenu(out);
        }
        return;
    }
    if (byte == '\b' || byte == 0x7f) {
        if (!line_.empty()) {
            line_.pop_back();
            out.push_back(Step::Write(kRubOut));
        }
        return;
    }
    const auto code = static_cast<unsigned char>(byte);
    if (code < 0x20 || code > 0x7e) {
        ignored_ += byte;
        return;
    }
    if (line_.size() >= kMaxLine) {
        out.push_back(Step::Write(kBell));
        return;
    }
    line_ += byte;
    out.push_back(Step::Write(std::string(1, byte)));  // the echo
}

void BootLoader::LineDone(Steps& out) {
    const std::string line = std::move(line_);
    line_.clear();
    switch (state_) {
        case State::DeviceIp:
        case State::ServerIp: {
            const bool device = state_ == State::DeviceIp;
            if (!line.empty() && !IsIpv4Address(line)) {
                out.push_back(Step::Write(InvalidIpText(line)));
            } else if (device) {
                if (!line.empty()) device_ip_ = line;
                state_ = State::ServerIp;
            } else {
                if (!line.empty()) server_ip_ = line;
                state_ = State::FileName;
            }
            if (state_ == State::DeviceIp) {
                out.push_back(Step::Prompt(PromptId::DeviceIp, DeviceIpPrompt(device_ip_)));
            } else if (state_ == State::ServerIp) {
                out.push_back(Step::Prompt(PromptId::ServerIp, ServerIpPrompt(server_ip_)));
            } else if (operation_ == Operation::FlashBootLoader) {
                out.push_back(Step::Prompt(PromptId::UbootFile, UbootFilePrompt(uboot_file_)));
            } else {
                out.push_back(Step::Prompt(PromptId::KernelFile, KernelFilePrompt(kernel_file_)));
            }
            break;
        }
        case State::FileName: {
            const bool uboot = operation_ == Operation::FlashBootLoader;
            std::string& file = uboot ? uboot_file_ : kernel_file_;
            if (line.size() > kMaxFileName) {
                out.push_back(Step::Write(kFileNameTooLongText));
                ShowMenu(out);
                break;
            }
            if (!line.empty()) file = line;
            state_ = State::Fetching;
            out.push_back(Step::Write(TftpStartText(server_ip_, device_ip_, file)));
            out.push_back(Step::Fetch(FetchRequest{
                uboot ? ImageKind::BootLoader : ImageKind::Firmware, server_ip_, file}));
            break;
        }
        case State::Cli:
            RunCommand(line, out);
            break;
        default:
            break;
    }
}

}  // namespace kx::sim
