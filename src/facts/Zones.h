#pragma once
// The time zone box's items, "GMT-12" .. "GMT+0" .. "GMT+12": the item's
// index is the zone's offset from UTC in whole hours, plus 12. Written for
// the form (the items), the settings store (the first-start zone) and the
// reply parser (the shift); a plain header, includable anywhere.

namespace facts {

inline constexpr int kZoneCount = 25;
/// The index of "GMT+0", the design-time selection.
inline constexpr int kZoneGmt0 = 12;
inline constexpr int kZoneMaxHours = kZoneCount - 1 - kZoneGmt0;  // +12 and -12

/// The offset from UTC in hours of the item at zoneIndex (any int: -1 for
/// "nothing selected" gives -13).
constexpr int ZoneHours(int zoneIndex) {
  return zoneIndex - kZoneGmt0;
}
/// The item of an offset of hours (-12..+12) from UTC.
constexpr int ZoneIndex(int hours) {
  return kZoneGmt0 + hours;
}
/// Whether index names an item (the box's -1 selects none).
constexpr bool IsZoneIndex(int index) {
  return index >= 0 && index < kZoneCount;
}

}  // namespace facts
