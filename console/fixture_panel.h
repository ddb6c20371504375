// TFixturePanel: one fixture of a bench, as the bench window shows it.
//
// Each panel owns the fixture's serial link (its own notice target and
// Comm1, 115200 8N1 over the settings every station window gives its link)
// and its own reply wait, and shows one unit session: the fixture's name,
// its port and whether it is open, the unit's WAN MAC and serial number, the
// status word large and in its colour, the script row the unit is at, the
// run time and the counters, the error list and the console log's last
// lines. It is readable from a metre away; the scanner, not the mouse, feeds
// it (the bench window routes the scans). Its two buttons open or close its
// port and reset its unit.
//
// A port that cannot be opened says why in the panel; a port whose device
// goes away (the link's hang-up request) is closed, which ends its unit as
// "port closed". Neither touches any other panel.
#pragma once

#include <QFrame>
#include <functional>
#include <memory>

#include "common/fixtures.h"
#include "console/console_log.h"
#include "console/qt_notice_target.h"
#include "console/reply_delay.h"
#include "serial/comm.h"
#include "station/unit_listener.h"
#include "station/unit_session.h"

class QLabel;
class QPlainTextEdit;
class QPushButton;
class QTimer;

namespace kx {

class TFixturePanel : public QFrame, public UnitListener, public UnitDriver {
    Q_OBJECT
  public:
    static constexpr int kBaudRate = 115200;
    // The console log's lines a panel keeps in view.
    static constexpr int kLogLines = 6;

    // The panel shows session, which outlives it.
    TFixturePanel(Fixture fixture, UnitSession& session, QWidget* parent = nullptr);
    ~TFixturePanel() override;
    TFixturePanel(const TFixturePanel&) = delete;
    TFixturePanel& operator=(const TFixturePanel&) = delete;

    const Fixture& fixture() const { return fixture_; }
    UnitSession& session() const { return session_; }

    // Opens the fixture's port; false when it cannot, with why in the panel.
    bool OpenPort();
    // Closes the port, ending its unit as "port closed".
    void ClosePort();
    bool PortOpen() const { return session_.PortOpen(); }
    // The highlighted frame: the next scan goes here.
    void SetNextScan(bool next);
    bool IsNextScan() const { return next_scan_; }

    // Shows the WAN and serial-number texts the session holds; after a
    // verdict, the judged unit's identity stays until a new one is entered.
    void ShowEntry();

    // Called after the port opened or closed, an entry control changed, or a
    // unit ended or was judged.
    std::function<void()> OnChanged;

    QLabel* Label_NAME = nullptr;
    QLabel* Label_PORT = nullptr;
    QLabel* Label_WAN = nullptr;
    QLabel* Label_SN = nullptr;
    QLabel* Label_info = nullptr;
    QLabel* Label_STEP = nullptr;
    QLabel* Label_TIME = nullptr;
    QLabel* Label_COUNT = nullptr;
    QPlainTextEdit* Memo_ERROR = nullptr;
    QPlainTextEdit* Memo_FEEDBACK = nullptr;
    QPushButton* BTN_OPENCOM = nullptr;
    QPushButton* Button_reset = nullptr;
    QTimer* ReplyDelayTimer = nullptr;

    TQtNoticeTarget NoticeTarget;
    TComm Comm1;

    // What the session decided, shown (fixture_panel_view.cpp).
    void LogAppended(std::string_view bytes) override;
    void LogReplaced(std::string_view bytes) override;
    void LogCleared() override;
    void ErrorsChanged(std::string_view text) override;
    void StatusWordShown(std::string_view word, Rgb colour) override;
    void EntryTextSet(EntryField field, std::string_view text) override;
    void UnitAccepted(const UnitFacts& facts) override;
    void EntryEnabled(EntryControl control, bool enabled) override;
    void StatusPanelShown(int panel, std::string_view text) override;
    void VerdictGiven(UnitVerdict verdict, const UnitFacts& facts,
                      std::string_view errors) override;
    void UnitEnded(UnitEnd cause, std::string_view errors) override;

    bool SendData(std::string_view bytes) override;
    void StartReplyDelay(int milliseconds) override;
    void CancelReplyDelay() override;

  private:
    void CreateControls();
    void BindEvents();
    void ShowPort(const QString& problem = {});
    void ShowIdentity(const std::string& wan, const std::string& sn);
    void ShowStep();
    void ShowCounters();
    void Changed();

    Fixture fixture_;
    UnitSession& session_;
    std::unique_ptr<TReplyDelay> reply_delay_;
    LogTail log_tail_;
    bool next_scan_ = false;
    bool verdict_identity_shown_ = false;
};

}  // namespace kx
