/*
 * Paints the logo, the busy frames and the icon with QPainter at run time, so no image file is
 * loaded. The logo and the icon share DrawMark, which fits the mark into whatever box it gets.
 * Nothing is kept between calls, but a QPixmap needs the application object to exist first.
 */
#include "app/Pictures.h"

#include <QFont>
#include <QLinearGradient>
#include <QPainter>
#include <QPainterPath>
#include <cmath>

namespace quenmark {

namespace {

const QColor kInk(0x1f, 0x3a, 0x5c);
const QColor kAccent(0xe8, 0x8a, 0x1a);

// A speech bubble with two subtitle lines: the program's mark.
void DrawMark(QPainter& p, const QRectF& box) {
    // Sizes are fractions of the box, so the mark scales. In the logo's box, 62 high, the body
    // takes 48.36, the tail the rest, and the corner radius is 11.16.
    const qreal r = box.height() * 0.18;
    QPainterPath bubble;
    const QRectF body(box.left(), box.top(), box.width(), box.height() * 0.78);
    bubble.addRoundedRect(body, r, r);
    QPolygonF tail;
    tail << QPointF(body.left() + body.width() * 0.22, body.bottom() - 1)
         << QPointF(body.left() + body.width() * 0.18, box.bottom())
         << QPointF(body.left() + body.width() * 0.42, body.bottom() - 1);
    bubble.addPolygon(tail);
    bubble.setFillRule(Qt::WindingFill);
    p.setPen(Qt::NoPen);
    p.setBrush(kAccent);
    p.drawPath(bubble.simplified());
    p.setBrush(Qt::white);
    // Both bars are centred: 0.16 + 0.68 + 0.16 and 0.26 + 0.48 + 0.26 each make 1. A radius of
    // half the height rounds their ends fully.
    const qreal lineH = body.height() * 0.14;
    p.drawRoundedRect(QRectF(body.left() + body.width() * 0.16, body.top() + body.height() * 0.30,
                             body.width() * 0.68, lineH),
                      lineH / 2, lineH / 2);
    p.drawRoundedRect(QRectF(body.left() + body.width() * 0.26, body.top() + body.height() * 0.56,
                             body.width() * 0.48, lineH),
                      lineH / 2, lineH / 2);
}

} // namespace

QPixmap MakeLogo() {
    QPixmap logo(300, 90);
    logo.fill(Qt::transparent);
    QPainter p(&logo);
    p.setRenderHint(QPainter::Antialiasing);
    QLinearGradient bg(0, 0, 0, 90);
    bg.setColorAt(0, QColor(0xf7, 0xf9, 0xfc));
    bg.setColorAt(1, QColor(0xdc, 0xe4, 0xee));
    p.setPen(QPen(QColor(0x9a, 0xa8, 0xb8), 1));
    p.setBrush(bg);
    // The half-pixel inset puts the one-pixel pen on whole pixels, so the border stays sharp and
    // inside the 300 x 90 picture.
    p.drawRoundedRect(QRectF(0.5, 0.5, 299, 89), 10, 10);
    DrawMark(p, QRectF(14, 14, 64, 62));
    QFont title(QStringLiteral("DejaVu Sans"));
    title.setPixelSize(34);
    title.setBold(true);
    p.setFont(title);
    p.setPen(kInk);
    p.drawText(QRectF(90, 12, 205, 44), Qt::AlignLeft | Qt::AlignVCenter,
               QStringLiteral("Quenmark"));
    QFont tag(QStringLiteral("DejaVu Sans"));
    tag.setPixelSize(13);
    p.setFont(tag);
    p.setPen(QColor(0x4a, 0x5a, 0x6c));
    p.drawText(QRectF(92, 54, 205, 22), Qt::AlignLeft | Qt::AlignVCenter,
               QStringLiteral("subtitles, found"));
    return logo;
}

std::vector<QPixmap> MakeBusyFrames() {
    // Eight dots round a circle; the bright one moves a step each frame.
    std::vector<QPixmap> frames;
    for (int frame = 0; frame < 8; ++frame) {
        QPixmap pix(31, 31);
        // The same grey as the background TForm1 gives Animate1, so the frame's square does not
        // show.
        pix.fill(QColor(243, 243, 243));
        QPainter p(&pix);
        p.setRenderHint(QPainter::Antialiasing);
        p.setPen(Qt::NoPen);
        for (int dot = 0; dot < 8; ++dot) {
            // Dot 0 sits at twelve o'clock, and as y grows downwards the dots follow clockwise.
            const double angle = dot * M_PI / 4.0 - M_PI / 2.0;
            // Steps since the bright dot stood here; adding 8 keeps the remainder from going
            // negative. Frame 1, dot 3 gives 6, hence alpha 87. The oldest, age 7, still has 59,
            // so no dot vanishes.
            const int age = (frame - dot + 8) % 8;
            QColor c = kInk;
            c.setAlpha(255 - age * 28);
            p.setBrush(age == 0 ? kAccent : c);
            p.drawEllipse(QPointF(15.5 + 10 * std::cos(angle), 15.5 + 10 * std::sin(angle)), 2.6,
                          2.6);
        }
        frames.push_back(pix);
    }
    return frames;
}

QImage MakeIconImage(int size) {
    QImage image(size, size, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    QPainter p(&image);
    p.setRenderHint(QPainter::Antialiasing);
    DrawMark(p, QRectF(size * 0.06, size * 0.1, size * 0.88, size * 0.84));
    return image;
}

QIcon MakeIcon() {
    QIcon icon;
    // Each size is drawn afresh instead of being scaled from one picture.
    for (int size : {16, 32, 48, 64, 128})
        icon.addPixmap(QPixmap::fromImage(MakeIconImage(size)));
    return icon;
}

} // namespace quenmark
