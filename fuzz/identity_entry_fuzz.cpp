// libFuzzer harness of the unit's identity entry, without Qt: a fresh
// UnitSession per input, told what the operator's actions do to the entry
// fields, the way the window tells it. The harness stands for the window: it
// keeps the two fields (text, enabled, focus) as the session's decisions set
// them, and applies to them typed characters (Latin-1 or any UTF-16 unit,
// through the WAN field's key filter), control keys (backspace, paste, Tab;
// the others change no text), pastes and input-method commits of arbitrary
// text, clicks on the two fields, the reset and the open and close button,
// and the end of the serial number's debounce when it is running. The
// fields' limits (17 and 21 characters) and capitals are the fields' own and
// are applied here as the fields apply them.
//
// Aborts when an invariant breaks:
//   the session's WAN text holds at most 17 characters and its serial number
//   at most 21, and both are what the fields show; StepIndex stays in -1..14
//   and StartPending implies StepIndex 0; a unit is accepted only by the
//   debounce's end that finds more than 18 serial-number characters, a WAN
//   text and an empty error list, and then the WAN and serial-number fields
//   and the model list are disabled, the status word reads WAITING and
//   StepIndex is 0; such an end always accepts; one with an empty WAN text
//   adds an error line; an accepted identity is never empty.
#include <array>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>

#include "station/identity_rules.h"
#include "station/unit_session.h"

namespace {

// The input, read front to back one byte at a time, so that seeds are easy to
// write (make_seeds.py) and a mutation changes one action.
class Input {
  public:
    Input(const std::uint8_t* bytes, std::size_t size) : bytes_(bytes), size_(size) {}
    bool Empty() const { return at_ >= size_; }
    std::uint8_t Next() { return at_ < size_ ? bytes_[at_++] : 0; }

  private:
    const std::uint8_t* bytes_;
    std::size_t size_;
    std::size_t at_ = 0;
};

// Names the broken invariant by its line before aborting.
void Check(bool condition, int line = __builtin_LINE()) {
    if (condition) return;
    std::fprintf(stderr, "invariant broken at %s:%d\n", __FILE__, line);
    std::abort();
}

// One UTF-16 unit as UTF-8; a lone surrogate becomes U+FFFD, as the window's
// conversion makes it.
std::string Utf8(char16_t unit) {
    char32_t code = unit >= 0xd800 && unit < 0xe000 ? 0xfffd : unit;
    std::string out;
    if (code < 0x80) {
        out += static_cast<char>(code);
    } else if (code < 0x800) {
        out += static_cast<char>(0xc0 | code >> 6);
        out += static_cast<char>(0x80 | (code & 0x3f));
    } else {
        out += static_cast<char>(0xe0 | code >> 12);
        out += static_cast<char>(0x80 | (code >> 6 & 0x3f));
        out += static_cast<char>(0x80 | (code & 0x3f));
    }
    return out;
}

// UTF-8 as the harness writes it (Utf8: sequences of one to three bytes)
// back to UTF-16 units.
std::u16string Units(std::string_view text) {
    std::u16string units;
    for (std::size_t i = 0; i < text.size();) {
        const auto lead = static_cast<unsigned char>(text[i]);
        const std::size_t length = lead < 0x80 ? 1 : lead < 0xe0 ? 2 : 3;
        char32_t code = length == 1 ? lead : length == 2 ? lead & 0x1f : lead & 0x0f;
        for (std::size_t k = 1; k < length && i + k < text.size(); ++k) {
            code = code << 6 | (static_cast<unsigned char>(text[i + k]) & 0x3f);
        }
        units += static_cast<char16_t>(code);
        i += length;
    }
    return units;
}

// A byte below 0xf0 is that Latin-1 character; 0xf0 and above take the next
// two bytes as any UTF-16 unit.
char16_t Character(Input& input) {
    const std::uint8_t first = input.Next();
    if (first < 0xf0) return first;
    const std::uint8_t high = input.Next();
    return static_cast<char16_t>(high << 8 | input.Next());
}

// A mode byte, a length byte (at most 64), then the text's bytes or
// characters; as UTF-16 units (UTF-8 bytes taken one unit a byte: the field's
// limits and the session's rules see characters all the same).
std::u16string ArbitraryText(Input& input) {
    const int mode = input.Next() % 3;
    const int length = input.Next() % 65;
    std::u16string text;
    for (int i = 0; i < length && !input.Empty(); ++i) {
        text += mode == 2 ? Character(input) : static_cast<char16_t>(input.Next());
    }
    return text;
}

// The entry fields as the session's decisions leave them, and the status word.
class Fields : public kx::UnitListener {
  public:
    struct Field {
        std::u16string text;
        bool enabled = true;
        std::size_t limit = 0;
    };
    Field wan{{}, true, kx::kWanFullLength};
    Field sn{{}, true, kx::kSnMaxLength};
    bool models_enabled = true;
    Field* focus = nullptr;
    std::string word;
    std::string errors;

    void EntryEnabled(kx::EntryControl control, bool enabled) override {
        if (control == kx::EntryControl::kModel) {
            models_enabled = enabled;
            return;
        }
        Field& field = control == kx::EntryControl::kWan ? wan : sn;
        field.enabled = enabled;
        if (!enabled && focus == &field) focus = nullptr;
    }
    void EntryTextSet(kx::EntryField which, std::string_view text) override {
        Field& field = which == kx::EntryField::kWan ? wan : sn;
        const std::u16string units = Units(text);
        // A changed serial number restarts the debounce, whoever changed it.
        if (&field == &sn && units != field.text) debounce_running = true;
        field.text = units;
    }
    void EntryFocused(kx::EntryField which) override {
        Field& field = which == kx::EntryField::kWan ? wan : sn;
        if (field.enabled) focus = &field;
    }
    void StatusWordShown(std::string_view shown, kx::Rgb /*colour*/) override { word = shown; }
    void ErrorsChanged(std::string_view text) override { errors = text; }

    bool debounce_running = false;
};

std::string Text(const std::u16string& units) {
    std::string text;
    for (const char16_t unit : units) text += Utf8(unit);
    return text;
}

char16_t Capital(char16_t unit) {
    return unit >= u'a' && unit <= u'z' ? static_cast<char16_t>(unit - 32) : unit;
}

class Bench {
  public:
    Bench() {
        session_.AddListener(fields_);
        session_.Shown();
    }

    void Step(Input& input);
    void CheckAlways() const;

  private:
    // The focused field takes text as the window's field does, then tells.
    void Type(const std::u16string& text, bool filtered);
    void Backspace();
    void Tell(Fields::Field& field);
    void Settle();

    kx::UnitSession session_;
    Fields fields_;
    std::u16string clipboard_;
    bool open_ = false;
    bool reset_enabled_ = true;  // FormShow enables it; closing the port disables it
};

void Bench::Tell(Fields::Field& field) {
    if (&field == &fields_.wan) {
        session_.WanTextChanged(Text(field.text));
    } else {
        session_.SnTextChanged(Text(field.text));
        fields_.debounce_running = true;
    }
}

void Bench::Type(const std::u16string& text, bool filtered) {
    Fields::Field* field = fields_.focus;
    if (field == nullptr || !field->enabled) return;
    // The characters the field takes go in at once, as one change.
    std::u16string taken;
    for (const char16_t unit : text) {
        if (filtered && field == &fields_.wan && !kx::WanKeyAllowed(unit)) continue;
        if (unit < 0x20 || field->text.size() + taken.size() >= field->limit) continue;
        taken += Capital(unit);
    }
    if (taken.empty()) return;
    field->text += taken;
    Tell(*field);
}

void Bench::Backspace() {
    Fields::Field* field = fields_.focus;
    if (field == nullptr || field->text.empty()) return;
    field->text.pop_back();
    Tell(*field);
}

// The debounce ends: the session decides on the serial number as it stands.
void Bench::Settle() {
    fields_.debounce_running = false;
    const kx::StationState before = session_.state();
    const std::string wan = session_.wan_text();
    const std::string errors = session_.errors();
    const bool complete = kx::IsCompleteSn(session_.sn_text());
    session_.SnSettled();
    const kx::StationState& after = session_.state();
    if (complete && !wan.empty() && errors.empty()) {
        Check(after.StartPending && after.StepIndex == 0 && session_.accepted());
        Check(!fields_.wan.enabled && !fields_.sn.enabled && !fields_.models_enabled);
        Check(fields_.word == kx::kWaitingWord);
        return;
    }
    Check(after.StartPending == before.StartPending && after.StepIndex == before.StepIndex);
    if (complete && wan.empty()) {
        Check(session_.errors().size() > errors.size());
    } else if (complete) {
        Check(fields_.word == kx::kErrorWord);
    } else {
        Check(session_.errors() == errors);
    }
}

// One action: its byte modulo 10 chooses it, the bytes after it say how.
void Bench::Step(Input& input) {
    switch (input.Next() % 10) {
        case 0:
        case 1: {  // a typed character
            const char16_t unit = Character(input);
            if (unit == 8) {
                Backspace();
            } else if (unit == 22) {
                Type(clipboard_, false);
            } else {
                Type(std::u16string(1, unit), true);
            }
            break;
        }
        case 2: {  // a control key: backspace, paste, Tab; the others change no text
            const std::uint8_t key = input.Next() % 24;
            if (key == 0) Backspace();
            if (key == 13 || key == 14) Type(clipboard_, false);
            if (key == 11 || key == 12) {
                Fields::Field* next = fields_.focus == &fields_.wan ? &fields_.sn : &fields_.wan;
                if (next->enabled) fields_.focus = next;
            }
            break;
        }
        case 3:  // arbitrary text on the clipboard, pasted
            input.Next();
            clipboard_ = ArbitraryText(input);
            Type(clipboard_, false);
            break;
        case 4:  // an input method commits text: each character offered to the filter
            Type(ArbitraryText(input), true);
            break;
        case 5: {  // a click into one of the fields
            Fields::Field* field = input.Next() % 2 == 0 ? &fields_.wan : &fields_.sn;
            if (field->enabled) fields_.focus = field;
            break;
        }
        case 6:
        case 7:
            if (fields_.debounce_running) Settle();
            break;
        case 8:
            if (reset_enabled_) session_.Reset();
            break;
        default:
            if (open_) {
                session_.PortClosed();
            } else {
                session_.PortOpened("fuzz");
            }
            open_ = !open_;
            reset_enabled_ = open_;
            break;
    }
}

void Bench::CheckAlways() const {
    Check(kx::Utf16Length(session_.wan_text()) <= kx::kWanFullLength);
    Check(kx::Utf16Length(session_.sn_text()) <= kx::kSnMaxLength);
    // Widgets show, they do not hold: the fields show the session's texts.
    Check(Text(fields_.wan.text) == session_.wan_text());
    Check(Text(fields_.sn.text) == session_.sn_text());
    const kx::StationState& state = session_.state();
    Check(state.StepIndex >= -1 && state.StepIndex <= 14);
    Check(!state.StartPending || state.StepIndex == 0);
    Check(!session_.accepted() || (!session_.wan_text().empty() && !session_.sn_text().empty()));
    Check(fields_.errors == session_.errors());
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* bytes, std::size_t size) {
    Input input(bytes, size);
    Bench bench;
    bench.CheckAlways();
    while (!input.Empty()) {
        bench.Step(input);
        bench.CheckAlways();
    }
    return 0;
}
