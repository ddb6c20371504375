// The rules of the unit's identity as the operator scans it: which keys the
// WAN field takes, when a WAN MAC address is complete, how twelve bare
// characters are regrouped, and when a serial number is a complete scan.
//
// Texts are UTF-8; lengths are counted as the entry fields count them, in
// UTF-16 code units, so that a pasted non-ASCII character counts as the
// field shows it.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace kx {

// Number of characters a complete WAN MAC address has: six pairs, five colons.
inline constexpr int kWanFullLength = 17;
// Twelve bare characters are regrouped into pairs.
inline constexpr int kWanBareLength = 12;
inline constexpr int kSnMaxLength = 21;
// A serial number longer than this is a complete scan.
inline constexpr int kSnAcceptLength = 18;

inline constexpr const char* kWanNotScanned = "WAN MAC地址未扫描\r\n";
inline constexpr const char* kWaitingWord = "WAITING";
inline constexpr const char* kErrorWord = "ERROR";

// The WAN field's key filter: hexadecimal digits, the colon, Backspace (8)
// and Ctrl+V (22) pass; every other typed character is dropped.
bool WanKeyAllowed(char16_t code);

// The length of UTF-8 text in UTF-16 code units.
std::size_t Utf16Length(std::string_view text);

// "AABBCCDDEEFF" -> "AA:BB:CC:DD:EE:FF", the characters taken as they stand.
std::string GroupInPairs(std::string_view bare);

// Twelve characters whose third is not a colon: a bare scan to regroup.
bool IsBareWan(std::string_view text);

bool IsCompleteWan(std::string_view text);  // kWanFullLength characters
bool IsCompleteSn(std::string_view text);   // more than kSnAcceptLength characters

}  // namespace kx
