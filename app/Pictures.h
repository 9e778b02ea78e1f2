#pragma once

#include <QIcon>
#include <QImage>
#include <QPixmap>
#include <vector>

namespace quenmark {

// Our own pictures, drawn in code: the 300 x 90 logo, the eight 31 x 31 busy
// frames and the 32 x 32 program icon.
QPixmap MakeLogo();
std::vector<QPixmap> MakeBusyFrames();
QImage MakeIconImage(int size = 32);
QIcon MakeIcon();

} // namespace quenmark
