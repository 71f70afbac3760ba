// How the gadget's own situation looks: setting it up, joining a network, pairing, updating,
// a factory reset on its way, and the screens that help find or tell gadgets apart. Codes and
// names are drawn large; what the user must do next sits below in plain words.
#include <string_view>

#include "renderer/font.h"
#include "renderer/gfx.h"
#include "renderer/module.h"
#include "renderer/pets.h"
#include "renderer/screens.h"
#include "renderer/screens_parts.h"
#include "renderer/settings.h"
#include "renderer/status.h"
#include "renderer/text_fit.h"
#include "renderer/texts.h"

namespace tovik::renderer::screens {
namespace {

// Horizontal centre for centred text and marks; the screen is treated as square, with kWidth
// serving as its height in preview_screen and identify_screen.
constexpr int kCentre = kWidth / 2;
// Width of the text area between the two side margins; headings, panels and wrapped help all fit
// into it.
constexpr int kInner = kWidth - 2 * kMargin;
// Angles of the gfx arcs, in 1/1,024 turns clockwise from +x: straight up.
constexpr std::int32_t kUp = 768;

// A heading: bold when it fits, else plain at the same size before it has to shrink.
void heading(std::uint16_t* screen, int baseline, std::string_view text, int scale, gfx::Color color,
             int max_width = kInner) {
  // Only the bold width is measured; when bold overflows, plain text goes to write with the same
  // max_width, and write does any further fitting.
  const bool bold = font::measure(text, scale, true) <= max_width;
  write(screen, kCentre, baseline, text, scale, bold, color, Align::Center, max_width);
}

void title(std::uint16_t* screen, int baseline, std::string_view text, gfx::Color color) {
  // Every title is a scale-2 heading over the full inner width.
  heading(screen, baseline, text, 2, color);
}

void help(std::uint16_t* screen, int baseline, std::string_view text, int max_lines, gfx::Color color = kMuted) {
  // Help text is scale 1, plain and centred, wrapped to the inner width and cut at max_lines
  // lines.
  draw_wrapped(screen, kCentre, baseline, text, TextStyle{1, false, color, Align::Center}, kInner, max_lines);
}

// A rounded box the width of the text area, holding a network name or a code.
void panel(std::uint16_t* screen, int y, int height) {
  // Corner radius 10, in the track colour; callers write their text afterwards so it lands on top
  // of the box.
  gfx::fill_round_rect(screen, kMargin, y, kInner, height, 10, kTrack);
}

void wifi_mark(std::uint16_t* screen, int cx, int cy, gfx::Color color) {
  // Three arcs of radius 14, 24 and 34, each 5 thick, start at kUp-128 and sweep 256 units, a
  // quarter turn centred on straight up (640 to 896).
  for (int r = 14; r <= 34; r += 10) gfx::draw_arc(screen, cx, cy, r, 5, kUp - 128, 256, color);
  // The dot sits just under the centre the arcs spread from.
  gfx::fill_circle(screen, cx, cy - 2, 4, color);
}

void check_mark(std::uint16_t* screen, int cx, int cy, int r, gfx::Color color) {
  gfx::fill_circle(screen, cx, cy, r, color);
  // Stroke width is a fifth of the radius but never under 2; r = 24 gives 4.
  const int w = r / 5 < 2 ? 2 : r / 5;
  // The short stroke runs down from the left to below the centre, and the long one climbs to the
  // upper right; both are black on the filled circle.
  gfx::draw_line(screen, cx - r / 2, cy, cx - r / 8, cy + r * 3 / 8, w, kBlack);
  gfx::draw_line(screen, cx - r / 8, cy + r * 3 / 8, cx + r / 2, cy - r * 3 / 8, w, kBlack);
}

void step_mark(std::uint16_t* screen, int cx, int baseline, std::uint32_t n, gfx::Color color) {
  // The circle is centred 4 pixels above the baseline so a scale-1 digit written on that baseline
  // sits inside it.
  gfx::fill_circle(screen, cx, baseline - 4, 8, color);
  Line digit;
  digit.number(n);
  // Nudged one pixel right, and limited to 16 pixels, the circle's diameter.
  write(screen, cx + 1, baseline, digit.view(), 1, true, kBlack, Align::Center, 16);
}

// A code in two groups ("482 913"), easier to read out and type than one run of digits.
Line grouped(std::string_view code) {
  // Counts UTF-8 characters rather than bytes: every byte that is not a continuation byte (top
  // bits 10) starts a character.
  std::size_t chars = 0;
  for (char c : code)
    if ((static_cast<unsigned char>(c) & 0xC0) != 0x80) ++chars;
  Line line;
  // Codes of four characters or fewer are shown as they are.
  if (chars <= 4) return line.add(code);
  // When the count is odd, the first group takes the extra character: 6 characters split 3+3, and
  // 7 split 4+3.
  const std::size_t first = (chars + 1) / 2;
  std::size_t seen = 0;
  for (std::size_t i = 0; i < code.size(); ++i) {
    const bool lead = (static_cast<unsigned char>(code[i]) & 0xC0) != 0x80;
    // seen counts the characters before this byte, so the space goes just before character
    // first+1. It is only ever placed before a lead byte, so a multi-byte character is never
    // split. For "482913", the space goes before the 9.
    if (lead && seen++ == first) line.add(" ");
    line.add(code.substr(i, 1));
  }
  return line;
}

void code_panel(std::uint16_t* screen, int y, std::string_view code, gfx::Color color) {
  // The panel is 72 high; the baseline at y+54 puts the scale-5 digits in the middle of it.
  // kInner-16 leaves 8 pixels of room inside each side.
  panel(screen, y, 72);
  write(screen, kCentre, y + 36 + 18, grouped(code).view(), 5, true, color, Align::Center, kInner - 16);
}

// WrongPassword and JoinFailed: a coloured band saying what went wrong, the network, what to do.
void trouble(std::uint16_t* screen, const State& st, const Device& dev, Text head, Text about, Text next,
             gfx::Color color) {
  // The band is 52 pixels tall across the whole width, in the colour the caller picks.
  gfx::fill_rect(screen, 0, 0, kWidth, 52, color);
  heading(screen, 34, words(head), 2, kBlack, kWidth - 8);  // the band is the screen's width
  // The "about" line sits just below the band, and the network's panel follows it.
  write(screen, kCentre, 76, words(about), 1, false, kMuted, Align::Center);
  panel(screen, 84, 34);
  // The network name is written on the 34-high panel that was drawn just before it.
  write(screen, kCentre, 108, dev.ssid.view(), 2, true, kText, Align::Center, kInner - 16);
  help(screen, 136, words(next), 2, kText);
  // Drawn in the NeedsYou mood at the bottom, at scale 3.
  pet_as(screen, st, pets::Mood::NeedsYou, kCentre, 236, 3);
}

}  // namespace

void setup_screen(std::uint16_t* screen, const State&, const Device& dev) {
  wifi_mark(screen, kCentre, 58, kBlue);
  title(screen, 92, words(Text::SetupTitle), kText);
  // The step circles sit 8 pixels in from the margin; each step's text starts at kMargin+22, clear
  // of their radius of 8. Its width, kInner-22, keeps the right edge at the margin.
  step_mark(screen, kMargin + 8, 122, 1, kBlue);
  write(screen, kMargin + 22, 122, words(Text::SetupJoin), 1, false, kText, Align::Left, kInner - 22);
  panel(screen, 130, 36);
  // The network to join is shown in amber inside its panel, between step 1 and step 2.
  write(screen, kCentre, 155, dev.ssid.view(), 2, true, kAmber, Align::Center, kInner - 16);
  step_mark(screen, kMargin + 8, 194, 2, kBlue);
  // Step 2's wrapped text is left-aligned under the same indent, with at most three lines.
  draw_wrapped(screen, kMargin + 22, 194, words(Text::SetupOpen), TextStyle{1, false, kText, Align::Left},
               kInner - 22, 3);
}

void wrong_password_screen(std::uint16_t* screen, const State& st, const Device& dev) {
  // The two failure screens share one layout. Only their texts differ, and the band: red for a
  // wrong password, amber for a failed join.
  trouble(screen, st, dev, Text::WrongPasswordTitle, Text::WrongPasswordFor, Text::WrongPasswordHelp, kRed);
}

void join_failed_screen(std::uint16_t* screen, const State& st, const Device& dev) {
  trouble(screen, st, dev, Text::JoinFailedTitle, Text::JoinFailedFor, Text::JoinFailedHelp, kAmber);
}

void welcome_screen(std::uint16_t* screen, const State& st, const Device&) {
  // When personal() leaves nothing of the stored name, the generic title is used instead of the
  // named template.
  const std::string_view name = personal(settings().name.view());
  Line greeting;
  if (name.empty()) greeting.add(words(Text::WelcomeTitle));
  else greeting.fill(words(Text::WelcomeNamed), "{name}", name);
  // Up to three lines of the greeting, so a long name wraps rather than being cut at once.
  draw_wrapped(screen, kCentre, 32, greeting.view(), TextStyle{2, true, kText, Align::Center}, kInner, 3);
  pet_as(screen, st, pets::Mood::Happy, kCentre, 152, 4);
  write(screen, kCentre, 176, words(Text::WelcomeOnline), 1, false, kGreen, Align::Center);
  help(screen, 200, words(Text::WelcomePair), 2);
}

void paired_screen(std::uint16_t* screen, const State& st, const Device&) {
  // The check mark's circle has radius 24, centred near the top.
  check_mark(screen, kCentre, 40, 24, kGreen);
  heading(screen, 100, words(Text::PairedTitle), 3, kGreen);
  pet_as(screen, st, pets::Mood::Happy, kCentre, 200, 3);
  help(screen, 222, words(Text::PairedHelp), 1, kText);
}

void pair_code_screen(std::uint16_t* screen, const State& st, const Device& dev) {
  title(screen, 34, words(Text::PairCodeTitle), kText);
  // The pairing code comes from the device state and is drawn in amber, grouped by code_panel.
  code_panel(screen, 50, dev.code.view(), kAmber);
  help(screen, 148, words(Text::PairCodeHelp), 2);
  pet_as(screen, st, pets::Mood::Calm, kCentre, 232, 2);
}

void presence_code_screen(std::uint16_t* screen, const State&, const Device& dev) {
  // A phone, drawn: the request comes from one.
  gfx::fill_round_rect(screen, kCentre - 13, 8, 26, 42, 5, kBlue);
  gfx::fill_rect(screen, kCentre - 9, 14, 18, 28, gfx::kBlank);
  gfx::fill_circle(screen, kCentre, 46, 2, gfx::kBlank);
  title(screen, 80, words(Text::PresenceTitle), kBlue);
  // The same code panel as in pairing, but drawn in the text colour instead of amber.
  code_panel(screen, 92, dev.code.view(), kText);
  help(screen, 188, words(Text::PresenceHelp), 3, kText);
}

void updating_screen(std::uint16_t* screen, const State& st, const Device& dev) {
  title(screen, 40, words(Text::UpdatingTitle), kText);
  // The update's name line is drawn only when the device state carries one.
  if (dev.update.length > 0) write(screen, kCentre, 60, dev.update.view(), 1, false, kMuted, Align::Center);
  // Clamped to 100, so the bar never passes the end of its track and the figure never reads above
  // 100%.
  const std::uint32_t pct = dev.pct > 100 ? 100 : dev.pct;
  Line shown;
  shown.number(pct).add("%");
  write(screen, kCentre, 126, shown.view(), 6, true, kText, Align::Center);
  constexpr int kBarY = 146, kBarH = 14;
  gfx::fill_round_rect(screen, kMargin, kBarY, kInner, kBarH, kBarH / 2, kTrack);
  // The filled width is in proportion to the percentage; with an inner width of 200, 37% fills 74
  // pixels.
  const int fill = kInner * static_cast<int>(pct) / 100;
  gfx::fill_round_rect(screen, kMargin, kBarY, fill, kBarH, kBarH / 2, kBlue);
  // A gleam runs along the filled part, so a slow step still shows the gadget at work.
  constexpr int kGleam = 10;
  // The gleam runs only once the fill is longer than its two rounded ends plus the gleam itself
  // (2*14+10 = 38). This also keeps run above zero for the modulo.
  if (fill > 2 * kBarH + kGleam) {
    const int run = fill - 2 * kBarH - kGleam;
    // The gleam moves one pixel every 12 clock units and wraps back through the modulo. It starts
    // kBarH in from the left and ends at least kBarH short of the fill's end, so it stays clear of
    // the rounded ends.
    const int at = kMargin + kBarH + static_cast<int>(st.clock / 12 % static_cast<std::uint32_t>(run));
    gfx::fill_round_rect(screen, at, kBarY + 3, kGleam, kBarH - 6, 2, gfx::from_hex(0xBFDBFE), 140);
  }
  // A warning triangle; the "!" inside it is nudged one pixel right to sit in the middle.
  gfx::fill_triangle(screen, kCentre, 178, kCentre - 12, 198, kCentre + 12, 198, kAmber);
  write(screen, kCentre + 1, 196, "!", 1, true, kBlack, Align::Center, 12);
  title(screen, 224, words(Text::DoNotUnplug), kAmber);
}

void hard_reset_screen(std::uint16_t* screen, const State& st, const Device& dev) {
  // Whole seconds since the device entered its present state; the clock counts milliseconds.
  const std::uint32_t elapsed = since(st.clock, st.dev_since) / 1000;
  // Clamped at zero instead of letting the unsigned subtraction wrap once the time has run out.
  const std::uint32_t left = dev.sec > elapsed ? dev.sec - elapsed : 0;
  title(screen, 32, words(Text::HardResetTitle), kRed);
  constexpr int kCy = 112, kR = 58;
  // The full circle is drawn as track first; the red remainder is then drawn over it.
  gfx::draw_arc(screen, kCentre, kCy, kR, 8, 0, 1024, kTrack);
  // Checking dev.sec > 0 also keeps the division below from ever being by zero.
  if (left > 0 && dev.sec > 0)
    gfx::draw_arc(screen, kCentre, kCy, kR, 8, kUp, static_cast<std::int32_t>(left * 1024 / dev.sec), kRed);
  Line number;
  number.number(left);
  // The number is limited to 2*58-24 = 92 pixels, so it stays inside the ring.
  write(screen, kCentre, kCy + 21, number.view(), 6, true, kRed, Align::Center, 2 * kR - 24);
  help(screen, 198, words(Text::HardResetHelp), 2, kText);
}

void update_available_screen(std::uint16_t* screen, const State& st, const Device& dev) {
  constexpr int kCy = 42;
  gfx::fill_circle(screen, kCentre, kCy, 26, kBlue);
  // The arrow's shaft runs from 15 above the circle's centre to 4 below it; the head on the next
  // line overlaps its end.
  gfx::draw_line(screen, kCentre, kCy - 15, kCentre, kCy + 4, 6, kBlack);
  gfx::fill_triangle(screen, kCentre - 12, kCy + 1, kCentre + 12, kCy + 1, kCentre, kCy + 15, kBlack);
  title(screen, 98, words(Text::UpdateTitle), kText);
  // The name of the available update, large and in blue.
  write(screen, kCentre, 134, dev.update.view(), 3, true, kBlue, Align::Center);
  help(screen, 160, words(Text::UpdateHelp), 2);
  pet_as(screen, st, pets::Mood::Happy, kCentre, 236, 2);
}

void find_screen(std::uint16_t* screen, const State& st, const Device&) {
  // Two bright colours in turn, rings spreading from the pet, the pet hopping: seen across a room.
  constexpr gfx::Color kYellow = gfx::from_hex(0xFFD60A);
  constexpr gfx::Color kCyan = gfx::from_hex(0x22D3EE);
  // The background swaps between yellow and cyan every 400 ms.
  const bool second = st.clock / 400 % 2 == 1;
  gfx::fill(screen, second ? kCyan : kYellow);
  // The rings stay below the words.
  constexpr int kCy = 150, kRingFrom = 52, kRingTo = 98;
  for (std::uint32_t k = 0; k < 3; ++k) {
    // The three rings are 400 ms apart in a 1,200 ms cycle, and each grows from radius 52 to 98.
    // At clock 600, ring 0 has grown 600*46/1200 = 23 pixels, so r = 75.
    const int r = kRingFrom + static_cast<int>((st.clock + k * 400) % 1200 * (kRingTo - kRingFrom) / 1200);
    gfx::draw_arc(screen, kCentre, kCy, r, 6, 0, 1024, kText);
  }
  // Ten phases of 40 ms, so each hop takes 400 ms.
  const std::uint32_t phase = st.clock / 40 % 10;
  // A triangle wave 0,1,2,3,4,5,4,3,2,1, times 3: the pet rises by up to 15 pixels and comes back
  // down.
  const int hop = static_cast<int>(phase < 5 ? phase : 10 - phase) * 3;
  pet_as(screen, st, pets::Mood::Happy, kCentre, 204 - hop, 4);
  // Drawn last, so the heading sits over the background and the pet.
  heading(screen, 42, words(Text::FindTitle), 3, kBlack);
}

void preview_screen(std::uint16_t* screen, const State& st, const Device&) {
  // A checker shows the pet's own edges and colours against light and dark alike.
  constexpr int kSquare = 20;
  constexpr gfx::Color kLight = gfx::from_hex(0x3A3A40), kDark = gfx::from_hex(0x202024);
  // Squares 20 pixels on a side, alternating by the parity of column plus row.
  for (int y = 0; y < kWidth; y += kSquare)
    for (int x = 0; x < kWidth; x += kSquare)
      gfx::fill_rect(screen, x, y, kSquare, kSquare, (x / kSquare + y / kSquare) % 2 == 0 ? kLight : kDark);
  constexpr pets::Mood kMoods[] = {pets::Mood::Calm,  pets::Mood::Happy,  pets::Mood::Busy,
                                   pets::Mood::NeedsYou, pets::Mood::Sleepy, pets::Mood::Asleep};
  constexpr std::uint32_t kMoodMs = 2500;
  // A new mood every 2.5 s, in the order of kMoods, repeating every 15 s.
  const pets::Mood shown = kMoods[st.clock / kMoodMs % (sizeof kMoods / sizeof kMoods[0])];
  // Scale 8, large enough to show the drawing's detail.
  pet_as(screen, st, shown, kCentre, 216, 8);
}

void identify_screen(std::uint16_t* screen, const State& st, const Device&) {
  // The border's colour follows the name, so two gadgets side by side differ at a glance.
  constexpr gfx::Color kBorders[] = {kAmber, kBlue, kGreen, gfx::from_hex(0xF472B6), gfx::from_hex(0xA78BFA),
                                     gfx::from_hex(0x2DD4BF)};
  const std::string_view name = settings().name.view();
  // The index is the name's status_hash modulo the six border colours.
  const gfx::Color border = kBorders[status_hash(name) % (sizeof kBorders / sizeof kBorders[0])];
  gfx::fill_round_rect(screen, 0, 0, kWidth, kWidth, 28, border);
  // A blank rounded rectangle 12 pixels in from each side, drawn over the coloured one, leaves a
  // 12-pixel border.
  gfx::fill_round_rect(screen, 12, 12, kWidth - 24, kWidth - 24, 18, gfx::kBlank);
  // The default text appears only when personal() leaves nothing; otherwise the stored name is
  // shown as it is.
  const std::string_view shown = personal(name).empty() ? words(Text::IdentifyDefault) : name;
  // Scale 4, in at most two lines within the border's inner room.
  draw_wrapped(screen, kCentre, 82, shown, TextStyle{4, true, kText, Align::Center}, kWidth - 48, 2);
  pet(screen, st, kCentre, 214, 4);
}

}  // namespace tovik::renderer::screens
