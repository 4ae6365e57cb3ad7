// Window-system colour values as the profile and settings files keep them: 0x00BBGGRR, or
// 0x80000000 + a system colour index; one helper turns them into QColor.
#pragma once

#include <QColor>
#include <cstdint>

namespace app {

inline constexpr std::uint32_t kSysColorFlag = 0x80000000u;
inline constexpr std::uint32_t kClBtnFace = kSysColorFlag + 15;   // window background of panels
inline constexpr std::uint32_t kClWindow = kSysColorFlag + 5;
inline constexpr std::uint32_t kClWindowText = kSysColorFlag + 8;
inline constexpr std::uint32_t kClNone = 0x1FFFFFFFu;
inline constexpr std::uint32_t kClDefault = 0x20000000u;

// 0x00BBGGRR to the colour; a system colour through the application palette; clNone / clDefault
// and other values with a high byte give an invalid QColor (the caller keeps its default).
QColor tcolorToQColor(std::uint32_t value);
// The 0x00BBGGRR value of a colour.
std::uint32_t qcolorToTColor(const QColor& c);

}  // namespace app
