// How the gadget's own screens look: a dark screen, large clock figures, coloured state marks
// and bars, and the pet.
#include <string_view>

#include "renderer/app.h"
#include "renderer/gfx.h"
#include "renderer/looks.h"
#include "renderer/module.h"
#include "renderer/pets.h"
#include "renderer/qr.h"
#include "renderer/screens.h"
#include "renderer/screens_parts.h"
#include "renderer/settings.h"
#include "renderer/status.h"
#include "renderer/text_fit.h"
#include "renderer/texts.h"
#include "renderer/zones.h"

namespace tovik::renderer::screens {
namespace {

// Idle, and any value outside the listed ones, falls through to the track colour.
gfx::Color state_color(SessionState st) {
  switch (st) {
    case SessionState::Running: return kGreen;
    case SessionState::Perm: return kAmber;
    case SessionState::Question: return kBlue;
    case SessionState::Done: return kMuted;
    case SessionState::Idle: break;
  }
  return kTrack;
}

gfx::Color alert_color(std::uint8_t kind) {
  // The raw byte is cast to the kind; a value that is none of the three gets amber, as Perm does.
  switch (static_cast<AlertKind>(kind)) {
    case AlertKind::Perm: return kAmber;
    case AlertKind::Question: return kBlue;
    case AlertKind::Done: return kGreen;
  }
  return kAmber;
}

// 85% or more is red, 60 to 84 is amber, and anything lower is green; 84 shows amber.
gfx::Color usage_color(std::uint32_t pct) { return pct >= 85 ? kRed : pct >= 60 ? kAmber : kGreen; }

// Converts UTC seconds to local time and formats it as clock text.
Line time_of(std::uint32_t utc) { return clock_text(local_now(utc)); }

// Every tool whose limits the snapshot carries, the snapshot's own usage first; a listed tool
// that repeats one already taken is left out.
struct Tools {
  // Room for the snapshot's own usage plus every listed limit, so count cannot outgrow the array.
  const UsageLimits* list[1 + kMaxLimits] = {};
  std::uint32_t count = 0;
};

Tools tools() {
  const Snapshot& s = snap();
  Tools t;
  // The stored pointers point into the snapshot snap() returns, not into copies.
  const auto add = [&t](const UsageLimits& u) {
    // A tool with neither a five-hour nor a seven-day percentage is left out.
    if (!u.h5.has_pct && !u.d7.has_pct) return;
    // Duplicates are matched by tool name and the first one kept, so the snapshot's own usage wins
    // over a listed tool of the same name.
    for (std::uint32_t i = 0; i < t.count; ++i)
      if (t.list[i]->tool.view() == u.tool.view()) return;
    t.list[t.count++] = &u;
  };
  // Taken first, and only when the snapshot says it has usage.
  if (s.has_usage) add(s.usage);
  for (std::uint32_t i = 0; i < s.lim_count; ++i) add(s.lims[i]);
  return t;
}

// The usage the overview shows: the snapshot's own, else its first listed tool.
const UsageLimits* usage() {
  const Tools t = tools();
  // nullptr when no tool carries any percentage, in which case the callers show the "no usage"
  // text.
  return t.count > 0 ? t.list[0] : nullptr;
}

// A tool's name as a title: its first letter raised ("claude" reads "Claude").
Line tool_title(const UsageLimits& u) {
  Line line;
  const std::string_view name = u.tool.view();
  if (name.empty()) return line;
  // Only an ASCII lowercase letter is raised; any other first byte, including a UTF-8 lead byte,
  // is kept as it is.
  const char first = name[0] >= 'a' && name[0] <= 'z' ? static_cast<char>(name[0] - 'a' + 'A') : name[0];
  return line.add(std::string_view(&first, 1)).add(name.substr(1));
}

void bar(std::uint16_t* screen, int y, std::string_view label, const Limit& limit) {
  // The track runs from x 44 to 186 (142 pixels). The label fits to the left of it, and the figure
  // is right-aligned at the right margin.
  constexpr int kLeft = 44, kRight = 186, kHeight = 8;
  write(screen, kMargin, y + 9, label, 1, true, kMuted, Align::Left, kLeft - kMargin - 4);
  gfx::fill_round_rect(screen, kLeft, y, kRight - kLeft, kHeight, kHeight / 2, kTrack);
  // Without a percentage only the empty track and a dash are drawn.
  if (!limit.has_pct) {
    write(screen, kWidth - kMargin, y + 9, "–", 1, true, kMuted, Align::Right);
    return;
  }
  // 142 * pct / 100; 50% fills 71 pixels.
  const int fill = (kRight - kLeft) * limit.pct / 100;
  gfx::fill_round_rect(screen, kLeft, y, fill, kHeight, kHeight / 2, usage_color(limit.pct));
  Line pct;
  pct.number(limit.pct).add("%");
  write(screen, kWidth - kMargin, y + 9, pct.view(), 1, true, kText, Align::Right, 40);
}

void limits_strip(std::uint16_t* screen) {
  // The strip is 18 high, which matches the top offset draw gives the page under it.
  gfx::fill_rect(screen, 0, 0, kWidth, 18, kTrack);
  const UsageLimits* u = usage();
  Line line;
  if (u == nullptr) {
    line.add(words(Text::NoUsage));
  } else {
    line.add(words(Text::FiveHours)).add(" ");
    // A missing figure reads as a dash, so both labels stay in place.
    if (u->h5.has_pct) line.number(u->h5.pct).add("%"); else line.add("–");
    line.add("  ").add(words(Text::SevenDays)).add(" ");
    if (u->d7.has_pct) line.number(u->d7.pct).add("%"); else line.add("–");
  }
  write(screen, kWidth / 2, 13, line.view(), 1, true, kText, Align::Center);
}

void session_row(std::uint16_t* screen, int y, std::uint32_t place, const Session& session) {
  const Snapshot& s = snap();
  // The dot takes its colour from the session's state.
  gfx::fill_circle(screen, kMargin + 5, y + 8, 5, state_color(session.st));
  std::string_view name = s.text(session.name);
  // A session without a name is shown by its id.
  if (name.empty()) name = session.id.view();
  write(screen, kMargin + 16, y + 10, session_label(place, name).view(), 1, true, kText, Align::Left,
        kWidth - 2 * kMargin - 16);
  // In discreet mode only the name row is drawn; the detail is hidden.
  if (settings().discreet) return;
  std::string_view detail = s.text(session.det);
  // When there is no detail, the line falls back to the tool's name.
  if (detail.empty()) detail = s.text(session.tool);
  write(screen, kMargin + 16, y + 23, detail, 1, false, kMuted, Align::Left, kWidth - 2 * kMargin - 16);
}

void session_list(std::uint16_t* screen, int top, std::uint32_t rows, int row_height) {
  const Snapshot& s = snap();
  if (s.session_count == 0) {
    write(screen, kWidth / 2, top + 20, words(Text::NoSessions), 1, false, kMuted, Align::Center);
    return;
  }
  // At most rows sessions are drawn, in snapshot order.
  const std::uint32_t shown = s.session_count < rows ? s.session_count : rows;
  for (std::uint32_t i = 0; i < shown; ++i) session_row(screen, top + static_cast<int>(i) * row_height, i, s.sessions[i]);
  // Hidden means those the snapshot holds but are not drawn, plus s.more it reports beyond them: 5
  // held, 3 rows and more 2 give 4.
  const std::uint32_t hidden = s.session_count - shown + s.more;
  if (hidden > 0) {
    Line count, more;
    count.number(hidden);
    more.fill(words(Text::MoreCount), "{n}", count.view());
    // The "more" line goes just below the last drawn row, right-aligned.
    write(screen, kWidth - kMargin, top + static_cast<int>(shown) * row_height + 8, more.view(), 1, false, kMuted,
          Align::Right);
  }
}

// The second zone's clock after the date: its label, else the city of its name.
void second_clock(Line& line, std::uint32_t wall_seconds) {
  // The statics keep the second zone across frames, so the zone is set again only when the name in
  // settings changes.
  static char cached[kZoneTextMax + 1] = {};
  static std::uint8_t cached_length = 0;
  static TimeZone second;
  const std::string_view name = settings().tz2.view();
  if (name.empty()) return;
  if (name != std::string_view(cached, cached_length)) {
    // When the zone cannot be set, nothing is added and the cache is left as it was.
    if (!second.set(name)) return;
    // The cached copy holds at most kZoneTextMax characters, the size of its buffer.
    cached_length = static_cast<std::uint8_t>(name.size() <= kZoneTextMax ? name.size() : kZoneTextMax);
    for (std::uint8_t i = 0; i < cached_length; ++i) cached[i] = name[i];
  }
  std::string_view label = settings().tz2_label.view();
  // Without a label, the part after the last '/' is shown: "America/New_York" gives "New_York".
  // With no slash, npos+1 wraps to 0 and the whole name is kept.
  if (label.empty()) label = name.substr(name.rfind('/') + 1);
  line.add("  ·  ");
  // Underscores read as spaces, so "New_York" shows as "New York".
  for (const char c : label) line.add(c == '_' ? std::string_view(" ") : std::string_view(&c, 1));
  line.add(" ").add(clock_text(second.local(static_cast<std::int64_t>(wall_seconds))).view());
}

void overview(std::uint16_t* screen, std::uint32_t wall_seconds, int top) {
  const LocalTime now = local_now(wall_seconds);
  // The local clock is large, at scale 4, near the top of the page.
  write(screen, kWidth / 2, top + 50, clock_text(now).view(), 4, true, kText, Align::Center);
  Line day, date;
  day.number(now.day);
  // The date template's placeholders are filled from the local day and the names for the present
  // language.
  date.fill(words(Text::DateFormat), {{"{weekday}", weekday_name(now.weekday, language())},
                                      {"{day}", day.view()},
                                      {"{month}", month_name(now.month, language())}});
  second_clock(date, wall_seconds);
  write(screen, kWidth / 2, top + 70, date.view(), 1, false, kMuted, Align::Center);
  // Three session rows, 30 pixels apart, under the date.
  session_list(screen, top + 82, 3, 30);
  // The strip on top already shows the figures the bars would.
  const UsageLimits* u = usage();
  if (u == nullptr || top > 0) return;
  // The two bars sit at fixed rows near the foot of the screen.
  bar(screen, 200, words(Text::FiveHours), u->h5);
  bar(screen, 220, words(Text::SevenDays), u->d7);
}

// One tool: its five hours as a ring, when they reset and when they may run out, and its seven
// days as a bar.
void tool_limits(std::uint16_t* screen, const UsageLimits& u) {
  write(screen, kWidth / 2, 42, tool_title(u).view(), 1, true, kMuted, Align::Center);
  constexpr int kCx = 120, kCy = 100, kR = 52;
  gfx::draw_arc(screen, kCx, kCy, kR, 10, 0, 1024, kTrack);
  // The ring is drawn clockwise from straight up (768) and only above 0%; 25% sweeps 256 units, a
  // quarter turn.
  if (u.h5.has_pct && u.h5.pct > 0)
    gfx::draw_arc(screen, kCx, kCy, kR, 10, 768, static_cast<std::int32_t>(u.h5.pct) * 1024 / 100,
                  usage_color(u.h5.pct));
  Line pct;
  if (u.h5.has_pct) pct.number(u.h5.pct).add("%"); else pct.add("–");
  // The figure is limited to 2*52-24 = 80 pixels, so it stays inside the ring.
  write(screen, kCx, kCy + 10, pct.view(), 3, true, kText, Align::Center, 2 * kR - 24);
  write(screen, kCx, kCy + 26, words(Text::FiveHours), 1, false, kMuted, Align::Center);
  // The reset time is shown only with a percentage and a reset time above zero.
  if (u.h5.has_pct && u.h5.reset > 0) {
    Line reset;
    reset.fill(words(Text::ResetsAt), "{time}", time_of(u.h5.reset).view());
    write(screen, kWidth / 2, 172, reset.view(), 1, false, kMuted, Align::Center);
  }
  // The projection follows the snapshot's own usage only.
  const StatusHistory& h = status().history;
  // This compares addresses, so a listed tool that merely shares the name of the snapshot's own
  // usage gets no projection.
  if (h.has_projection && &u == &snap().usage) {
    Line full;
    full.fill(words(Text::FullAtTime), "{time}", time_of(h.projection).view());
    write(screen, kWidth / 2, 188, full.view(), 1, true, kAmber, Align::Center);
  }
  bar(screen, 212, words(Text::SevenDays), u.d7);
}

void limits(std::uint16_t* screen) {
  write(screen, kWidth / 2, 26, words(Text::Limits), 2, true, kText, Align::Center);
  const Tools t = tools();
  if (t.count == 0) {
    write(screen, kWidth / 2, 124, words(Text::NoUsage), 1, false, kMuted, Align::Center);
    return;
  }
  // A single tool gets the ring view; several get compact bars.
  if (t.count == 1) {
    tool_limits(screen, *t.list[0]);
    return;
  }
  // Several tools: each its name over its two bars, the blocks spread down the screen.
  constexpr int kTop = 40, kBlock = 48;
  // The spare height, the screen less the margin, the top and the 48-pixel blocks, is shared
  // evenly among them: 48 spare pixels over 3 tools gives a gap of 16.
  const int gap = (kWidth - kMargin - kTop - static_cast<int>(t.count) * kBlock) / static_cast<int>(t.count);
  for (std::uint32_t i = 0; i < t.count; ++i) {
    // Half a gap goes above the first block and a full gap between the rest, so the first block
    // starts at 40+8 in that example.
    const int y = kTop + static_cast<int>(i) * (kBlock + gap) + gap / 2;
    write(screen, kMargin, y + 10, tool_title(*t.list[i]).view(), 1, true, kText, Align::Left);
    bar(screen, y + 16, words(Text::FiveHours), t.list[i]->h5);
    bar(screen, y + 32, words(Text::SevenDays), t.list[i]->d7);
  }
}

void sessions(std::uint16_t* screen, int top) {
  write(screen, kWidth / 2, top + 26, words(Text::Sessions), 2, true, kText, Align::Center);
  // Five rows fit under the limits strip, and six without it.
  session_list(screen, top + 40, top > 0 ? 5 : 6, 32);
}

void alert_flash(std::uint16_t* screen, const Event& e, std::uint32_t clock) {
  // Unsigned subtraction gives the time since the event started.
  const std::uint32_t in = clock - e.started;
  // Toggles every half kBlinkMs between the alert's colour and black.
  gfx::fill(screen, (in / (kBlinkMs / 2)) % 2 == 0 ? alert_color(e.alert_kind) : kBlack);
}

void alert_hero(std::uint16_t* screen, const State& st, const Event& e) {
  const gfx::Color color = alert_color(e.alert_kind);
  gfx::fill_rect(screen, 0, 0, kWidth, 64, color);
  const auto kind = static_cast<AlertKind>(e.alert_kind);
  // A finished session says Finished; a permission request or a question says NeedsYou.
  write(screen, kWidth / 2, 44, words(kind == AlertKind::Done ? Text::Finished : Text::NeedsYou), 3, true, kBlack,
        Align::Center);
  // The line saying what was asked appears only when the alert is not Done.
  if (kind != AlertKind::Done)
    write(screen, kWidth / 2, 86, words(kind == AlertKind::Perm ? Text::AskedPermission : Text::AskedQuestion), 1,
          true, color, Align::Center);
  // The session's name is looked up from the event's stored id bytes and length.
  write(screen, kWidth / 2, 112, session_name({e.sid, e.sid_length}).view(), 2, true, kText, Align::Center);
  pet(screen, st, kWidth / 2, 230, 4);
}

void limit_reset(std::uint16_t* screen, const State& st, const Event& e) {
  gfx::fill_rect(screen, 0, 0, kWidth, 56, kGreen);
  write(screen, kWidth / 2, 38, words(Text::LimitReset), 2, true, kBlack, Align::Center);
  Line pct, now;
  pct.number(e.pct);
  // The new percentage goes in place of "{n}".
  now.fill(words(Text::LimitNowAt), "{n}", pct.view());
  draw_wrapped(screen, kWidth / 2, 92, now.view(), TextStyle{2, true, kText, Align::Center}, kWidth - 2 * kMargin, 2);
  pet(screen, st, kWidth / 2, 230, 4);
}

void summary(std::uint16_t* screen, const State& st, const Event& e) {
  write(screen, kWidth / 2, 36, words(Text::Finished), 2, true, kGreen, Align::Center);
  write(screen, kWidth / 2, 68, session_name({e.sid, e.sid_length}).view(), 2, true, kText, Align::Center);
  Line done;
  // How long the session was busy, formatted as a duration.
  done.fill(words(Text::DoneInTime), "{time}", duration(e.busy).view());
  write(screen, kWidth / 2, 92, done.view(), 1, false, kMuted, Align::Center);
  pet(screen, st, kWidth / 2, 230, 4);
}

static_assert(kAddressMaxBytes == qr::kMaxBytes, "the snapshot keeps what the desk's code holds");

// The desk's address as a QR code, or nullptr when deskQr is off or there is none to encode;
// too_long says an address came that no code holds. Encoded again only when the address changes.
const qr::Symbol* desk_code(bool& too_long) {
  // The symbol and the address it was built from are kept across frames, so encoding runs only
  // when needed.
  static qr::Symbol symbol;
  static Address encoded;
  const Address& url = snap().dev.url;
  too_long = false;
  // With deskQr off there is no code, and too_long stays false.
  if (!settings().desk_qr) return nullptr;
  if (url.length == 0) {
    // With no address there is nothing to encode; the snapshot's own flag says whether one arrived
    // too long to keep.
    too_long = url.too_long;
    return nullptr;
  }
  // It also runs again whenever the last attempt left version 0, so a failed encode is tried on
  // every frame.
  if (url.view() != encoded.view() || symbol.version == 0) {
    encoded = url;
    qr::encode(url.view(), symbol);
  }
  // Version 0 after encoding means the address did not fit in any symbol.
  too_long = symbol.version == 0;
  return symbol.version != 0 ? &symbol : nullptr;
}

// The code as large as whole pixels per module allow on a white card whose margin is the quiet
// zone readers need; the clock and the pet at a little desk keep the corner beside it.
void desk_with_code(std::uint16_t* screen, const State& st, std::uint32_t wall_seconds, const qr::Symbol& code) {
  constexpr int kBox = 184;  // the card's room: the screen's width but for a margin and the pet's corner
  constexpr gfx::Color kPaper = 0xFFFF, kInk = 0x0000;
  // The card's side in modules is the symbol plus a quiet zone on each side.
  const int modules = code.size + 2 * static_cast<int>(qr::kQuietZone);
  // Whole pixels per module: a 25-module symbol with a quiet zone of 4 makes 33 modules, so 184/33
  // = 5 pixels and a side of 165.
  const int px = kBox / modules;
  const int side = modules * px;
  // The card is centred within the box, starting 8 pixels in, and centred top to bottom on the
  // square screen.
  const int left = 8 + (kBox - side) / 2, top = (kWidth - side) / 2;
  gfx::fill_round_rect(screen, left, top, side, side, px, kPaper);
  const int quiet = static_cast<int>(qr::kQuietZone) * px;
  for (std::uint32_t y = 0; y < code.size; ++y)
    for (std::uint32_t x = 0; x < code.size; ++x)
      if (code.at(x, y)) {
        const int at_x = left + quiet + static_cast<int>(x) * px, at_y = top + quiet + static_cast<int>(y) * px;
        gfx::fill_rect(screen, at_x, at_y, px, px, kInk);
      }
  // A small clock in the top-right corner, 44 pixels wide, beside the card.
  write(screen, kWidth - kMargin, 22, clock_text(local_now(wall_seconds)).view(), 1, true, kMuted, Align::Right, 44);
  constexpr int kCorner = 216;
  pet(screen, st, kCorner, 214, 2);
  // The desk's top and two legs sit under the small pet at x 216.
  gfx::fill_rect(screen, kCorner - 22, 208, 44, 4, kWood);
  gfx::fill_rect(screen, kCorner - 18, 212, 3, 18, kWood);
  gfx::fill_rect(screen, kCorner + 15, 212, 3, 18, kWood);
}

void desk(std::uint16_t* screen, const State& st, std::uint32_t wall_seconds) {
  bool too_long = false;
  if (const qr::Symbol* code = desk_code(too_long)) {
    desk_with_code(screen, st, wall_seconds, *code);
    return;
  }
  // Without a code the clock is larger, at scale 2.
  write(screen, kWidth - kMargin, 24, clock_text(local_now(wall_seconds)).view(), 2, true, kMuted, Align::Right);
  if (too_long)
    draw_wrapped(screen, kWidth / 2, 48, words(Text::AddressTooLong), TextStyle{1, false, kMuted, Align::Center},
                 kWidth - 2 * kMargin, 2);
  // A large pet behind a wide desk with two legs.
  pet(screen, st, kWidth / 2, 196, 5);
  gfx::fill_rect(screen, 30, 180, 180, 10, kWood);
  gfx::fill_rect(screen, 40, 190, 8, 40, kWood);
  gfx::fill_rect(screen, 192, 190, 8, 40, kWood);
}

void roam(std::uint16_t* screen, const State& st) {
  // Walks across and back: 16 pixels a second over a 160-pixel path.
  constexpr int kPath = 160;
  // One step every 62 ms is about 16 pixels a second; steps runs 0 to 319 and then starts again.
  const std::uint32_t steps = st.clock / 62 % (2 * kPath);
  const bool back = steps >= kPath;
  // x goes from 40 out to 200 and back again: steps 200 walks back, so x = 40 + 120 = 160.
  const int x = 40 + static_cast<int>(back ? 2 * kPath - steps : steps);
  gfx::fill_rect(screen, 0, 214, kWidth, 2, kTrack);
  // The back flag is passed on with the position, so the pet is drawn walking the other way on the
  // way back.
  pet(screen, st, x, 214, 3, true, back);
}

void disconnected(std::uint16_t* screen, const State& st) {
  pet(screen, st, kWidth / 2, 140, 4);
  Line line;
  line.add(words(Text::Connecting));
  // Zero to three dots, one more every 500 ms, and then round again.
  for (std::uint32_t i = 0; i < st.clock / 500 % 4; ++i) line.add(".");
  write(screen, kWidth / 2, 176, line.view(), 2, true, kText, Align::Center);
  write(screen, kWidth / 2, 204, words(Text::OpenHub), 1, false, kMuted, Align::Center);
}

void boot(std::uint16_t* screen, const State& st) {
  write(screen, kWidth / 2, 130, "tovik", 5, true, kAmber, Align::Center);
  // One dot is lit at once, and each third of kBootMs lights one more; halfway through, 1 + 1 = 2
  // are lit.
  const std::uint32_t lit = (st.clock - st.boot_at) * 3 / kBootMs + 1;
  for (std::uint32_t i = 0; i < 3; ++i)
    gfx::fill_circle(screen, 104 + static_cast<int>(i) * 16, 160, 4, i < lit ? kText : kTrack);
}

}  // namespace

void draw(const State& st, Screen shown, std::uint32_t wall_seconds, std::uint16_t* screen) {
  // Asleep means a black screen with nothing else drawn.
  if (shown == kAsleep) {
    gfx::fill(screen, kBlack);
    return;
  }
  const Settings& set = settings();
  // Only the main screen follows the chosen page; every other screen is drawn as kPageMode.
  const MainPage page = shown == kMain ? st.main_page : kPageMode;
  // The app page hands the whole screen to the app only when it has a card; otherwise drawing
  // continues as normal.
  if (page == kPageApp && app::has_card()) {
    app::draw(screen);
    return;
  }
  gfx::fill(screen, gfx::kBlank);
  // The hat is chosen before any pet is drawn on this frame.
  dress_for(wall_seconds);
  // Event screens use the first queued event, and draw nothing beyond the blank screen when there
  // is none.
  const Event* e = st.from_queue ? &st.events[0] : nullptr;
  switch (shown) {
    case kBoot: boot(screen, st); return;
    case kDisconnected: disconnected(screen, st); return;
    case kAlertFlash: if (e) alert_flash(screen, *e, st.clock); return;
    case kAlertHero: if (e) alert_hero(screen, st, *e); return;
    case kLimitReset: if (e) limit_reset(screen, st, *e); return;
    case kSummary: if (e) summary(screen, st, *e); return;
    case kDesk: desk(screen, st, wall_seconds); return;
    case kRoam: roam(screen, st); return;
    case kSetup: setup_screen(screen, st, snap().dev); return;
    case kWrongPassword: wrong_password_screen(screen, st, snap().dev); return;
    case kJoinFailed: join_failed_screen(screen, st, snap().dev); return;
    case kWelcome: welcome_screen(screen, st, snap().dev); return;
    case kPaired: paired_screen(screen, st, snap().dev); return;
    case kPairCode: pair_code_screen(screen, st, snap().dev); return;
    case kPresenceCode: presence_code_screen(screen, st, snap().dev); return;
    case kUpdating: updating_screen(screen, st, snap().dev); return;
    case kHardResetCountdown: hard_reset_screen(screen, st, snap().dev); return;
    case kUpdateAvailable: update_available_screen(screen, st, snap().dev); return;
    case kFind: find_screen(screen, st, snap().dev); return;
    case kPreview: preview_screen(screen, st, snap().dev); return;
    case kIdentify: identify_screen(screen, st, snap().dev); return;
    case kVisit: if (e) visit_screen(screen, st, *e); return;
    case kHello: hello_screen(screen, st, wall_seconds); return;
    case kFocus: focus_screen(screen, st, wall_seconds); return;
    case kTimer: timer_screen(screen, st, e, wall_seconds); return;
    case kNote: if (e) note_screen(screen, st, *e); return;
    case kCue: if (e) cue_screen(screen, st, *e); return;
    case kNudge: if (e) nudge_screen(screen, st, *e); return;
    case kDayEnd: day_end_screen(screen, st); return;
    case kWeekRecap: week_recap_screen(screen, st); return;
    case kFanfare: if (e) fanfare_screen(screen, st, *e); return;
    case kPasserby: if (e) passerby_screen(screen, st, *e); return;
    // The main screen and any other value go on to the page drawing below.
    default: break;
  }
  // The pet page shows the desk scene.
  if (page == kPagePet) {
    desk(screen, st, wall_seconds);
    return;
  }
  // The limits strip is drawn only when it is enabled and the mode is not 1, since the limits view
  // already shows those figures.
  const int top = set.limits_top && set.mode != 1 ? 18 : 0;
  if (top > 0) limits_strip(screen);
  // The sessions page always shows sessions; otherwise the mode decides, and 0 or any unknown mode
  // gives the overview.
  switch (page == kPageSessions ? 2 : set.mode) {
    case 1: limits(screen); break;
    case 2: sessions(screen, top); break;
    default: overview(screen, wall_seconds, top); break;
  }
}

}  // namespace tovik::renderer::screens
