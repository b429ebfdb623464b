// SPDX-License-Identifier: Apache-2.0
#include "hwgatek/sim/settings.h"

#include <charconv>
#include <string_view>

namespace hwgatek::sim {
namespace {

// Numbers as the environment writes them: decimal, or hex after 0x.
bool parse_number(std::string_view text, long long& value) {
  bool negative = false;
  if (!text.empty() && text.front() == '-') {
    negative = true;
    text.remove_prefix(1);
  }
  int base = 10;
  if (text.size() > 2 && text[0] == '0' && (text[1] == 'x' || text[1] == 'X')) {
    base = 16;
    text.remove_prefix(2);
  }
  unsigned long long magnitude = 0;
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), magnitude, base);
  if (text.empty() || error != std::errc{} || end != text.data() + text.size()) return false;
  value = negative ? -static_cast<long long>(magnitude) : static_cast<long long>(magnitude);
  return true;
}

// Splits "a,b,c" and hands each non-empty item to `take`; false when one fails.
template <typename Take>
bool each_item(std::string_view list, Take take) {
  while (!list.empty()) {
    const auto comma = list.find(',');
    const std::string_view item = list.substr(0, comma);
    list = comma == std::string_view::npos ? std::string_view{} : list.substr(comma + 1);
    if (!item.empty() && !take(item)) return false;
  }
  return true;
}

// "KEY=VALUE" with both numbers.
bool parse_pair(std::string_view item, char separator, long long& key, long long& value) {
  const auto at = item.find(separator);
  return at != std::string_view::npos && parse_number(item.substr(0, at), key) &&
         parse_number(item.substr(at + 1), value);
}

// "0" or "1", or two words for them.
bool parse_switch(std::string_view text, const char* off, const char* on, std::optional<bool>& value) {
  if (text != off && text != on) return false;
  value = text == on;
  return true;
}

bool parse_ports(std::string_view text, Settings& settings) {
  return each_item(text, [&](std::string_view item) {
    long long port = 0, byte = 0;
    if (!parse_pair(item, '=', port, byte) || port < 0 || port > 0xFFFF || byte < 0 || byte > 0xFF)
      return false;
    settings.ports.emplace_back(static_cast<std::uint16_t>(port), static_cast<std::uint8_t>(byte));
    return true;
  });
}

// Either "CH=MV,..." or values in channel order.
bool parse_millivolts(std::string_view text, Settings& settings) {
  int next = 0;
  return each_item(text, [&](std::string_view item) {
    long long channel = next, mv = 0;
    if (item.find('=') != std::string_view::npos) {
      if (!parse_pair(item, '=', channel, mv)) return false;
    } else if (!parse_number(item, mv)) {
      return false;
    }
    if (channel < 0 || channel >= Q7460Board::kChannels) return false;
    settings.millivolts[static_cast<std::size_t>(channel)] = static_cast<int>(mv);
    next = static_cast<int>(channel) + 1;
    return true;
  });
}

// "CH=LOW:HIGH,..." raw data bytes.
bool parse_data(std::string_view text, Settings& settings) {
  return each_item(text, [&](std::string_view item) {
    long long channel = 0, low = 0, high = 0;
    const auto eq = item.find('=');
    if (eq == std::string_view::npos || !parse_number(item.substr(0, eq), channel) ||
        !parse_pair(item.substr(eq + 1), ':', low, high) || channel < 0 ||
        channel >= Q7460Board::kChannels || low < 0 || low > 0xFF || high < 0 || high > 0xFF)
      return false;
    settings.data.push_back(
        {static_cast<int>(channel), static_cast<std::uint8_t>(low), static_cast<std::uint8_t>(high)});
    return true;
  });
}

// "reads:N", "us:N" or "stuck".
bool parse_conversion(std::string_view text, Settings& settings) {
  using Conversion = Settings::Conversion;
  long long amount = 0;
  if (text == "stuck") {
    settings.conversion = Conversion::Stuck;
  } else if (text.rfind("reads:", 0) == 0 && parse_number(text.substr(6), amount) && amount >= 0) {
    settings.conversion = Conversion::Reads;
  } else if (text.rfind("us:", 0) == 0 && parse_number(text.substr(3), amount) && amount >= 0) {
    settings.conversion = Conversion::Microseconds;
  } else {
    return false;
  }
  settings.conversion_amount = static_cast<std::uint64_t>(amount);
  return true;
}

bool parse_base(std::string_view text, Settings& settings) {
  long long base = 0;
  if (text == "none") {
    settings.board = false;
    return true;
  }
  if (!parse_number(text, base) || base < 0 || base > 0xFFFF) return false;
  settings.board_base = static_cast<std::uint16_t>(base);
  return true;
}

}  // namespace

std::string not_understood(const char* name, const char* value) {
  return std::string(name) + ": cannot understand '" + value + "'";
}

bool read_settings(const Lookup& lookup, Settings& settings, std::string* error) {
  // Each variable in turn, with its parser; the first that fails is named.
  using Parse = bool (*)(std::string_view, Settings&);
  const std::pair<const char*, Parse> variables[] = {
      {"HWGATEK_SIM_PRIVILEGED",
       [](std::string_view text, Settings& s) { return parse_switch(text, "0", "1", s.privileged); }},
      {"HWGATEK_SIM_DEVICE",
       [](std::string_view text, Settings& s) { return parse_switch(text, "0", "1", s.device_present); }},
      {"HWGATEK_SIM_TIME",
       [](std::string_view text, Settings& s) { return parse_switch(text, "real", "virtual", s.virtual_time); }},
      {"HWGATEK_SIM_PORTS", parse_ports},
      {"HWGATEK_SIM_Q7460", parse_base},
      {"HWGATEK_SIM_Q7460_MV", parse_millivolts},
      {"HWGATEK_SIM_Q7460_DATA", parse_data},
      {"HWGATEK_SIM_Q7460_CONVERSION", parse_conversion},
      {"HWGATEK_SIM_FAULTS", [](std::string_view text, Settings& s) { return s.faults.arm_from_list(text); }},
      {"HWGATEK_SIM_SHARED",
       [](std::string_view text, Settings& s) {
         s.shared = text;
         return true;
       }},
      {"HWGATEK_SIM_LOG",
       [](std::string_view text, Settings& s) {
         s.log = text;
         return true;
       }},
  };
  for (const auto& [name, parse] : variables) {
    const std::string_view variable(name);
    // The board's own settings count only when there is a board.
    if (!settings.board && variable.rfind("HWGATEK_SIM_Q7460_", 0) == 0) continue;
    const char* value = lookup(name);
    if (value && !parse(value, settings)) {
      if (error) *error = not_understood(name, value);
      return false;
    }
  }
  return true;
}

}  // namespace hwgatek::sim
