// The status snapshot the plugin program condenses for the gadget's screens, read with every
// limit, and the little history kept across snapshots (usage samples and the projection, reset
// notices, session activity, alerts and hosts). All storage is fixed: reading never allocates.
#pragma once

#include <cstdint>
#include <string_view>

namespace tovik::renderer {

inline constexpr std::uint32_t kSnapshotMaxBytes = 6144;
inline constexpr std::uint32_t kMaxSessions = 20;
inline constexpr std::uint32_t kMaxAlerts = 8;
inline constexpr std::uint32_t kMaxLimits = 3;
inline constexpr std::uint32_t kMaxZones = 2;
inline constexpr std::uint32_t kTextPoolBytes = 1536;
inline constexpr std::uint32_t kMaxSamples = 8;
inline constexpr std::uint32_t kMaxHosts = 4;
inline constexpr std::int32_t kContextUnknown = 65535;
inline constexpr std::int32_t kTokensUnknown = -1;

// FNV-1a over the bytes and then the byte 255: identifies zones, usage sources and hosts.
std::uint32_t status_hash(std::string_view bytes);

// A text of at most N characters (4 bytes each at most).
template <std::uint32_t N>
struct CutText {
  char bytes[N * 4] = {};
  std::uint16_t length = 0;
  std::string_view view() const { return {bytes, length}; }
};

struct Limit {
  bool has_pct = false;
  std::uint8_t pct = 0;
  std::uint32_t reset = 0;
  std::uint32_t eta = 0;
  bool has_eta = false;
};

struct UsageLimits {
  CutText<12> tool;
  Limit h5, d7;
};

enum class SessionState : std::uint8_t { Idle, Running, Perm, Question, Done };

// A text in the snapshot's pool.
struct PoolText {
  std::uint16_t offset = 0;
  std::uint16_t length = 0;
};

struct Session {
  SessionState st = SessionState::Idle;
  CutText<8> id;
  PoolText name, tool, det, model;
  std::uint32_t since = 0;
  std::uint32_t ts = 0;
  std::int32_t ctx = kContextUnknown;
  std::int32_t tok = kTokensUnknown;
};

enum class AlertKind : std::uint8_t { Perm, Question, Done };

struct Alert {
  AlertKind kind = AlertKind::Perm;
  std::uint32_t id = 0;
  CutText<8> sid;
  bool is_new = false;  // above the highest id seen before this snapshot
};

struct ZoneNow {
  std::uint32_t hash = 0;
  std::int32_t off = 0;
  std::uint32_t next = 0;
  std::int32_t noff = 0;
};

// The gadget's own situation, as the plugin program reports it beside the usage (SCREENS.md).
enum class DevState : std::uint8_t {
  None, Setup, WrongPassword, JoinFailed, Welcome, Paired, PairCode, Presence, Updating, HardReset, Find,
  Identify, Preview,
};

// The desk's address: as many bytes as its QR code holds (byte mode, level M, version 7), kept
// whole or not at all, since an address cut short would lead somewhere else. A longer one is
// remembered as such, so the desk can say so instead of showing nothing.
inline constexpr std::uint32_t kAddressMaxBytes = 122;

struct Address {
  char bytes[kAddressMaxBytes] = {};
  std::uint8_t length = 0;
  bool too_long = false;
  std::string_view view() const { return {bytes, length}; }
};

struct Device {
  DevState state = DevState::None;
  CutText<32> ssid;
  CutText<8> code;
  std::uint8_t pct = 0;
  std::uint16_t sec = 0;
  CutText<15> update;
  Address url;
};

struct Countdown {
  std::uint32_t end = 0;  // wall-clock seconds; 0 for none
  CutText<20> label;
};

struct Note {
  std::uint32_t id = 0;  // 0 for none
  CutText<80> text;
  CutText<20> from;
};

struct Visit {
  std::uint32_t id = 0;  // 0 for none
  CutText<20> name;
  std::uint8_t pet = 0;
};

// Amounts are kept in thousandths (0 unless above 0 and below 10,000,000).
struct Snapshot {
  std::uint32_t seq = 0;
  std::uint32_t now = 0;
  CutText<20> host;
  bool has_usage = false;
  UsageLimits usage;
  UsageLimits lims[kMaxLimits];
  std::uint8_t lim_count = 0;
  std::uint64_t today_usd_milli = 0;
  std::uint16_t today_turns = 0;
  std::uint32_t today_work = 0;
  CutText<15> latest;
  std::uint32_t week_work = 0;
  std::uint16_t week_turns = 0;
  std::uint64_t week_usd_milli = 0;
  std::int8_t week_top = -1;  // 0 to 6, or -1 for none
  Session sessions[kMaxSessions];
  std::uint8_t session_count = 0;
  std::uint16_t more = 0;
  Alert alerts[kMaxAlerts];
  std::uint8_t alert_count = 0;
  ZoneNow zones[kMaxZones];
  std::uint8_t zone_count = 0;
  Device dev;
  Countdown timer;
  Countdown focus;  // its label stays empty
  Note note;
  Visit visit;
  char pool[kTextPoolBytes] = {};
  std::uint16_t pool_used = 0;

  std::string_view text(PoolText t) const { return {pool + t.offset, t.length}; }
};

struct UsageSample {
  std::uint8_t pct = 0;
  std::uint32_t at = 0;
};

struct Activity {
  bool used = false;
  CutText<8> id;
  bool active = false;
  bool finished = false;
  std::uint32_t start = 0;
  std::uint32_t busy = 0;
  std::uint32_t finished_feed = 0;  // the snapshot (by StatusHistory::feeds) that finished it
};

struct StatusHistory {
  std::uint32_t feeds = 0;  // snapshots taken so far
  bool has_source = false;
  std::uint32_t source = 0;
  std::uint32_t reset = 0;
  std::uint8_t pct = 0;
  UsageSample samples[kMaxSamples];
  std::uint8_t sample_count = 0;
  bool has_projection = false;
  std::uint32_t projection = 0;
  bool has_notice = false;
  std::uint8_t notice_pct = 0;
  std::uint32_t notice_clock = 0;
  Activity activity[kMaxSessions];
  std::uint32_t max_alert_id = 0;
  std::uint32_t hosts[kMaxHosts] = {};  // most recent first
  std::uint8_t host_count = 0;
  std::uint32_t host_new_feed = 0;  // the latest snapshot (by feeds) whose host was none of the recent ones
  std::uint32_t fed_at = 0;         // page clock of the latest snapshot
};

enum class FeedResult : std::uint32_t { Taken = 0, TooLong = 1, Unreadable = 2, NoVersion = 3 };

// The current snapshot and its history. Large: keep it in static storage, not on the stack.
struct Status {
  Snapshot snapshot;
  StatusHistory history;
  Snapshot scratch;  // where a snapshot is read before it is taken
};

// Reads a snapshot; a refused one changes nothing. clock_ms is the page clock.
FeedResult feed_status(Status& status, const char* text, std::uint32_t length,
                       std::uint32_t clock_ms);

// The number rules, exposed for tests and the other readers.
class JsonText;
struct JsonValue;
std::uint32_t read_u32(const JsonText& json, const JsonValue& v, std::uint32_t bound);

}  // namespace tovik::renderer
