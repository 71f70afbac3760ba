// What the files drawing the gadget's own screens share: the palette, the margins, a line of
// text built without the C library's formatting, the texts in the chosen language, and the pet.
// Each screens_*.cpp draws its screens with these; screens_draw.cpp picks the one to draw.
#pragma once

#include <cstddef>
#include <cstdint>
#include <initializer_list>
#include <string_view>

#include "renderer/gfx.h"
#include "renderer/looks.h"
#include "renderer/module.h"
#include "renderer/pets.h"
#include "renderer/screens.h"
#include "renderer/settings.h"
#include "renderer/text_fit.h"
#include "renderer/texts.h"

namespace tovik::renderer {
struct Device;
}

namespace tovik::renderer::screens {

inline constexpr gfx::Color kText = gfx::from_hex(0xEEEEEE);
inline constexpr gfx::Color kMuted = gfx::from_hex(0xAAAAAA);
inline constexpr gfx::Color kTrack = gfx::from_hex(0x262629);
inline constexpr gfx::Color kAmber = gfx::from_hex(0xF5A524);
inline constexpr gfx::Color kBlue = gfx::from_hex(0x60A5FA);
inline constexpr gfx::Color kGreen = gfx::from_hex(0x4ADE80);
inline constexpr gfx::Color kRed = gfx::from_hex(0xEF4444);
inline constexpr gfx::Color kBlack = 0x0000;
inline constexpr gfx::Color kWood = gfx::from_hex(0x8A5A3C);

inline constexpr int kMargin = 12;
inline constexpr int kWidth = gfx::kSize;

// How far now is past then, in their own unit (ticks or seconds); a then still to come gives 0.
inline std::uint32_t since(std::uint32_t now, std::uint32_t then) { return now >= then ? now - then : 0; }

// A short line of text built without the C library's formatting.
class Line {
 public:
  Line& add(std::string_view text) {
    for (char c : text)
      if (length_ < sizeof bytes_) bytes_[length_++] = c;
    return *this;
  }
  Line& number(std::uint32_t n, std::uint32_t min_digits = 1) {
    char digits[10];
    std::uint32_t count = 0;
    do {
      digits[count++] = static_cast<char>('0' + n % 10);
      n /= 10;
    } while (n > 0 && count < sizeof digits);
    while (count < min_digits && count < sizeof digits) digits[count++] = '0';
    while (count > 0) add(std::string_view(&digits[--count], 1));
    return *this;
  }
  // A translated sentence with its placeholders (such as "{name}") replaced by their values:
  // each language puts the variable parts where its own grammar wants them. A placeholder
  // without a value stays as written.
  struct Value {
    std::string_view placeholder;
    std::string_view text;
  };
  Line& fill(std::string_view sentence, std::initializer_list<Value> values) {
    std::size_t from = 0;
    while (from < sentence.size()) {
      const std::size_t open = sentence.find('{', from);
      const std::size_t close = open == std::string_view::npos ? open : sentence.find('}', open);
      if (close == std::string_view::npos) break;
      const std::string_view placeholder = sentence.substr(open, close + 1 - open);
      add(sentence.substr(from, open - from));
      const Value* match = nullptr;
      for (const Value& v : values)
        if (v.placeholder == placeholder) match = &v;
      add(match != nullptr ? match->text : placeholder);
      from = close + 1;
    }
    return add(sentence.substr(from));
  }
  Line& fill(std::string_view sentence, std::string_view placeholder, std::string_view value) {
    return fill(sentence, {{placeholder, value}});
  }
  std::string_view view() const { return {bytes_, length_}; }

 private:
  char bytes_[128] = {};
  std::size_t length_ = 0;
};

inline std::uint32_t language() {
  const std::uint32_t lang = settings().lang;
  return lang == kLanguageUnset ? 0 : lang;
}

inline std::string_view words(Text id) { return text(id, language()); }

// A personal name or text from the settings or the snapshot as the screens show it: nothing while
// discreet is on, so each screen shows its words for a missing one.
inline std::string_view personal(std::string_view text) { return settings().discreet ? std::string_view() : text; }

inline void write(std::uint16_t* screen, int x, int baseline, std::string_view line, int scale, bool bold,
                  gfx::Color color, Align align, int max_width = kWidth - 2 * kMargin) {
  draw_fitted(screen, x, baseline, line, TextStyle{scale, bold, color, align}, max_width);
}

// The owner's look as the pet wears it today (screens_life.cpp: the occasions' hats).
Look dressed_look();

// The pet in a chosen mood (the screens that stage it) or in the state's own.
inline void pet_as(std::uint16_t* screen, const State& st, pets::Mood mood, int x, int baseline, int scale,
                   bool walking = false, bool facing_left = false) {
  pets::draw_pet(dressed_look(), mood, st.clock / 250, walking, facing_left, x, baseline, scale, screen);
}

inline void pet(std::uint16_t* screen, const State& st, int x, int baseline, int scale, bool walking = false,
                bool facing_left = false) {
  pet_as(screen, st, mood(st), x, baseline, scale, walking, facing_left);
}

// The gadget's own situation (screens_device.cpp): each draws on a blank screen from the
// snapshot's device part, the settings and the state's page clock.
void setup_screen(std::uint16_t* screen, const State& st, const Device& dev);
void wrong_password_screen(std::uint16_t* screen, const State& st, const Device& dev);
void join_failed_screen(std::uint16_t* screen, const State& st, const Device& dev);
void welcome_screen(std::uint16_t* screen, const State& st, const Device& dev);
void paired_screen(std::uint16_t* screen, const State& st, const Device& dev);
void pair_code_screen(std::uint16_t* screen, const State& st, const Device& dev);
void presence_code_screen(std::uint16_t* screen, const State& st, const Device& dev);
void updating_screen(std::uint16_t* screen, const State& st, const Device& dev);
void hard_reset_screen(std::uint16_t* screen, const State& st, const Device& dev);
void update_available_screen(std::uint16_t* screen, const State& st, const Device& dev);
void find_screen(std::uint16_t* screen, const State& st, const Device& dev);
void preview_screen(std::uint16_t* screen, const State& st, const Device& dev);
void identify_screen(std::uint16_t* screen, const State& st, const Device& dev);

}  // namespace tovik::renderer::screens

// What the main screens share with the life screens (screens_life.cpp): the snapshot, the local
// time, durations, sessions as discreet shows them, the day's hat and the life screens themselves.
#include "renderer/zones.h"

namespace tovik::renderer::screens {

inline const Snapshot& snap() { return status().snapshot; }

inline LocalTime local_now(std::uint32_t wall_seconds) { return zone().local(static_cast<std::int64_t>(wall_seconds)); }

inline Line clock_text(const LocalTime& t) {
  Line line;
  line.number(t.hour, 2).add(":").number(t.minute, 2);
  return line;
}

inline Line duration(std::uint32_t seconds) {
  Line line;
  if (seconds < 3600) {
    Line minutes;
    minutes.number(seconds < 60 ? 1 : seconds / 60);
    return line.fill(words(Text::MinutesN), "{n}", minutes.view());
  }
  Line hours, minutes;
  hours.number(seconds / 3600);
  minutes.number(seconds % 3600 / 60, 2);
  return line.fill(words(Text::HoursMinutes), {{"{h}", hours.view()}, {"{m}", minutes.view()}});
}

// A session's name; with discreet on only its place in the list, so nothing of its work shows.
inline Line session_label(std::uint32_t place, std::string_view name) {
  Line line;
  if (!settings().discreet) return line.add(name);
  Line n;
  n.number(place + 1);
  return line.fill(words(Text::SessionN), "{n}", n.view());
}

// The session of an alert or a finished run, by its id; one no longer listed has no place.
inline Line session_name(std::string_view id) {
  const Snapshot& s = snap();
  for (std::uint32_t i = 0; i < s.session_count; ++i)
    if (s.sessions[i].id.view() == id) {
      const std::string_view name = s.text(s.sessions[i].name);
      return session_label(i, name.empty() ? id : name);
    }
  Line line;
  return line.add(settings().discreet ? words(Text::ASession) : id);
}

// Chooses the day's hat for dressed_look(): draw() calls it with the wall clock of the picture.
void dress_for(std::uint32_t wall_seconds);

void visit_screen(std::uint16_t* screen, const State& st, const Event& e);
void hello_screen(std::uint16_t* screen, const State& st, std::uint32_t wall_seconds);
void focus_screen(std::uint16_t* screen, const State& st, std::uint32_t wall_seconds);
// e: time's up; without one the running timer of the snapshot.
void timer_screen(std::uint16_t* screen, const State& st, const Event* e, std::uint32_t wall_seconds);
void note_screen(std::uint16_t* screen, const State& st, const Event& e);
void cue_screen(std::uint16_t* screen, const State& st, const Event& e);
void nudge_screen(std::uint16_t* screen, const State& st, const Event& e);
void day_end_screen(std::uint16_t* screen, const State& st);
void week_recap_screen(std::uint16_t* screen, const State& st);
void fanfare_screen(std::uint16_t* screen, const State& st, const Event& e);
void passerby_screen(std::uint16_t* screen, const State& st, const Event& e);

}  // namespace tovik::renderer::screens
