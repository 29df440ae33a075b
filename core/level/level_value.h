// How the level readers read one JSON value of a level file: as much of it as the readers look
// at (its kind and the number it stands for), with the two default rules of the level formats.
// The info file is read from a parsed tree, the difficulty files from a stream; both go through
// these rules so that a value means the same wherever it is read.
#pragma once

#include <cstdint>
#include <string>

namespace nw::level {

struct LevelValue {
  enum class Kind : std::uint8_t { Missing, Null, False, True, Number, Text, Other };
  Kind kind = Kind::Missing;
  // Numbers as they are (possibly not finite); for texts the number they spell, else 0.
  double raw = 0;
  bool emptyText = false;

  static LevelValue number(double v) { return {Kind::Number, v, false}; }
  static LevelValue text(const std::string& s);
  bool isNumber() const { return kind == Kind::Number; }
};

// The value of a parsed JSON node; null pointers are missing values.
template <class J>
LevelValue levelValue(const J* v) {
  if (!v) return {};
  if (v->is_null()) return {LevelValue::Kind::Null};
  if (v->is_boolean()) return {v->template get<bool>() ? LevelValue::Kind::True : LevelValue::Kind::False};
  if (v->is_number()) return LevelValue::number(v->template get<double>());
  if (v->is_string()) return LevelValue::text(v->template get_ref<const std::string&>());
  return {LevelValue::Kind::Other};
}

// The number a value stands for: finite numbers as they are, true 1, numeric texts parsed;
// anything else (missing values, objects, lists, other texts) 0.
double number(const LevelValue& v);

// "or d": d when the value is missing, null, 0, false or an empty text.
double orDefault(const LevelValue& v, double d);

// "else d": d only when the value is missing or null.
double elseDefault(const LevelValue& v, double d);

// A grid position or code: rounded half up, held within the int range.
int toInt(double x);

}  // namespace nw::level
