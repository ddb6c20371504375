// TComm's portable part: opening and closing in order, the change rule, the
// transmit queue's entry point and the turning of notices into events.
#include "serial/comm.h"

#include <cstring>
#include <new>

#include "common/event_fd.h"
#include "serial/read_thread.h"
#include "serial/write_thread.h"

namespace kx {

TComm::TComm(TNoticeTarget& notice_window)
    : TComm(notice_window, std::make_shared<kx::CommSystem>()) {}

TComm::TComm(TNoticeTarget& notice_window, std::shared_ptr<kx::CommSystem> system)
    : NoticeWindow(notice_window), system_(std::move(system)) {}

// Threads left running would outlive the component they report to.
TComm::~TComm() {
    ClosePort();
}

bool TComm::Connected() const {
    return PortHandle != nullptr;
}

void TComm::OpenPort() {
    if (Connected()) throw ECommsError("This serial port already opened");

    std::unique_ptr<kx::CommDevice> port = system_->NewDevice();
    if (!port) throw ECommsError("Error opening serial port");
    if (const std::error_code failure = port->Open(comm_name_)) {
        throw ECommsError("Error opening serial port", failure);
    }
    if (!port->IsCharacterDevice()) {
        port->Close();
        throw ECommsError("File handle is not a comm handle ");
    }
    // Linux has no driver queues to size (4096 bytes each on Windows): this
    // step readies the terminal and fails for a device that is not one.
    if (const std::error_code failure = port->PrepareTerminal()) {
        port->Close();
        throw ECommsError("Cannot setup comm buffer", failure);
    }
    PortHandle = std::move(port);
    PortHandle->Purge(kx::PurgeSide::kBoth);
    ApplyTimeouts();
    ApplyLineSettings();

    StopEvent.Reset(system_->NewEvent());
    if (!StopEvent.Valid()) {
        ReleasePort();
        throw ECommsError("Unable to create event");
    }
    try {
        ReceiveThread =
            std::make_unique<TReadThread>(*PortHandle, StopEvent.Get(), NoticeWindow, *system_);
    } catch (...) {
        ReceiveThread.reset();
        ReleasePort();
        throw ECommsError("Unable to create read thread");
    }
    try {
        TransmitThread =
            std::make_unique<TWriteThread>(*PortHandle, StopEvent.Get(), NoticeWindow, *system_);
    } catch (...) {
        ReceiveThread.reset();  // released without ever running
        TransmitThread.reset();
        ReleasePort();
        throw ECommsError("Unable to create write thread");
    }
    ReceiveThread->Start();
    TransmitThread->Start();
}

void TComm::ClosePort() {
    if (!Connected()) return;
    StopReceiveThread();
    StopTransmitThread();
    ReleasePort();
}

void TComm::ReleasePort() {
    StopEvent.Reset();
    PortHandle->Close();
    PortHandle.reset();
}

void TComm::StopReceiveThread() {
    if (!ReceiveThread) return;
    kx::SignalEvent(StopEvent.Get());
    PortHandle->Purge(kx::PurgeSide::kInput);
    ReceiveThread->Join();
    ReceiveThread.reset();
}

void TComm::StopTransmitThread() {
    if (!TransmitThread) return;
    kx::SignalEvent(StopEvent.Get());
    PortHandle->Purge(kx::PurgeSide::kOutput);
    TransmitThread->Join();
    TransmitThread.reset();
}

void TComm::ApplyLineSettings() {
    // A refusal is not reported: the port keeps what the driver accepted.
    (void)PortHandle->ApplyLineSettings(settings_);
}

void TComm::ApplyTimeouts() {
    (void)PortHandle->ApplyTimeouts(timeouts_);
}

bool TComm::SendData(const void* Data, std::uint16_t Length) {
    if (!TransmitThread || Length == 0 || Data == nullptr) return false;
    std::unique_ptr<std::uint8_t[]> copy(new (std::nothrow) std::uint8_t[Length + 1]());
    if (!copy) return false;
    std::memcpy(copy.get(), Data, Length);
    return TransmitThread->Post(WriteRequest{Length, std::move(copy)});
}

void TComm::HandleNotice(TNotice& notice) {
    switch (notice.Kind) {
        case TNoticeKind::ReceiveDataNotice: {
            // Released when this block ends, whether or not a handler ran or threw.
            const std::unique_ptr<std::uint8_t[]> copy = std::move(notice.Block);
            if (OnReceiveData && copy) {
                OnReceiveData(this, copy.get(), static_cast<std::uint16_t>(notice.Count));
            }
            break;
        }
        case TNoticeKind::ReceiveErrorNotice:
            if (OnReceiveError) OnReceiveError(this, notice.Flags);
            break;
        case TNoticeKind::RequestHangupNotice:
            if (OnRequestHangup) OnRequestHangup(this);
            break;
        case TNoticeKind::ModemStateNotice:
            if (OnModemStateChange) OnModemStateChange(this, notice.Flags);
            break;
        case TNoticeKind::SendDataEmptyNotice:
            if (OnSendDataEmpty) OnSendDataEmpty(this);
            break;
    }
}

}  // namespace kx
