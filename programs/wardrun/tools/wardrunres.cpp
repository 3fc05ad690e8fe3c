// Makes the console's own sounds and call pictures in a program folder:
// Sound/*.wav (call tones, the alarm, the spoken-key tones of the dial pad)
// and the call pictures of Ani/, under the names the console looks them up
// by. Everything is synthesised or drawn here; nothing is copied from
// elsewhere.
#include "wardrunresources.h"

#include <QDir>
#include <QFile>
#include <QGuiApplication>
#include <QImage>
#include <QPainter>
#include <QPainterPath>

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <vector>

namespace {

constexpr int kRate = 8000;

struct TTone {
    double F1, F2;  // Hz; 0 for silence
    int Ms;
};

void PutLE(QByteArray &b, uint32_t v, int bytes)
{
    for (int i = 0; i < bytes; ++i)
        b.append(char((v >> (8 * i)) & 0xFF));
}

bool WriteWave(const QString &file, const std::vector<TTone> &tones)
{
    std::vector<int16_t> samples;
    for (const TTone &t : tones) {
        const int n = kRate * t.Ms / 1000;
        for (int i = 0; i < n; ++i) {
            double v = 0;
            if (t.F1 > 0)
                v += std::sin(2 * M_PI * t.F1 * i / kRate);
            if (t.F2 > 0)
                v += std::sin(2 * M_PI * t.F2 * i / kRate);
            // Short fades keep the tone edges from clicking.
            const double edge = std::min({1.0, i / 80.0, (n - i) / 80.0});
            samples.push_back(int16_t(v * 0.35 * 32767 / (t.F2 > 0 ? 2 : 1) * edge));
        }
    }
    QByteArray b("RIFF");
    const uint32_t data = uint32_t(samples.size() * 2);
    PutLE(b, 36 + data, 4);
    b.append("WAVEfmt ");
    PutLE(b, 16, 4);
    PutLE(b, 1, 2);  // PCM
    PutLE(b, 1, 2);  // mono
    PutLE(b, kRate, 4);
    PutLE(b, kRate * 2, 4);
    PutLE(b, 2, 2);
    PutLE(b, 16, 2);
    b.append("data");
    PutLE(b, data, 4);
    for (int16_t s : samples)
        PutLE(b, uint16_t(s), 2);
    QFile f(file);
    return f.open(QIODevice::WriteOnly) && f.write(b) == b.size();
}

bool WritePicture(const QString &file, const QColor &colour, int kind)
{
    QImage img(96, 96, QImage::Format_ARGB32);
    img.fill(Qt::transparent);
    QPainter p(&img);
    p.setRenderHint(QPainter::Antialiasing);
    p.setBrush(colour);
    p.setPen(Qt::NoPen);
    p.drawEllipse(QRectF(4, 4, 88, 88));
    // A handset, with waves going out (calling), coming in (becall) or
    // none (talk).
    QPainterPath handset;
    handset.moveTo(30, 26);
    handset.cubicTo(22, 40, 40, 68, 62, 72);
    handset.lineTo(68, 62);
    handset.lineTo(58, 54);
    handset.lineTo(52, 60);
    handset.cubicTo(44, 56, 38, 48, 36, 42);
    handset.lineTo(42, 36);
    handset.lineTo(36, 24);
    handset.closeSubpath();
    p.setBrush(Qt::white);
    p.drawPath(handset);
    p.setBrush(Qt::NoBrush);
    p.setPen(QPen(Qt::white, 4, Qt::SolidLine, Qt::RoundCap));
    if (kind == 0)
        for (int r = 12; r <= 24; r += 12)
            p.drawArc(QRectF(60 - r, 30 - r, 2 * r, 2 * r), 0, 90 * 16);
    else if (kind == 1)
        for (int r = 10; r <= 22; r += 12)
            p.drawArc(QRectF(74 - r, 18 - r, 2 * r, 2 * r), 180 * 16, 90 * 16);
    p.end();
    return img.save(file, "PNG");
}

}  // namespace

int main(int argc, char **argv)
{
    QGuiApplication app(argc, argv);
    if (argc < 2) {
        std::fprintf(stderr, "usage: wardrun-resgen <program folder>\n");
        return 2;
    }
    const QString root = QString::fromLocal8Bit(argv[1]) + QLatin1Char('/');
    QDir().mkpath(root + QStringLiteral("Sound"));
    QDir().mkpath(root + QStringLiteral("Ani"));
    const QString s = root + QStringLiteral("Sound/");
    bool ok = true;
    ok &= WriteWave(s + WardrunSound_Calling, {{440, 480, 1000}, {0, 0, 2000}});  // ring-back
    ok &= WriteWave(s + WardrunSound_BeCall, {{660, 880, 400}, {0, 0, 200}, {660, 880, 400}, {0, 0, 1000}});
    ok &= WriteWave(s + WardrunSound_CallBusy, {{480, 620, 500}, {0, 0, 500}});
    ok &=
        WriteWave(s + WardrunSound_CallFailed, {{950, 0, 330}, {1400, 0, 330}, {1800, 0, 330}, {0, 0, 600}});
    ok &= WriteWave(s + "Alarm.wav", {{1200, 0, 250}, {800, 0, 250}, {1200, 0, 250}, {800, 0, 250}});
    // The dial pad's keys: a dual tone per key (the telephone pairs for
    // 0-9 and #, further pairs for the letter keys A-J).
    const double low[] = {697, 770, 852, 941}, high[] = {1209, 1336, 1477, 1633};
    const int digitRow[] = {3, 0, 0, 0, 1, 1, 1, 2, 2, 2}, digitCol[] = {1, 0, 1, 2, 0, 1, 2, 0, 1, 2};
    for (int d = 0; d <= 9; ++d)
        ok &= WriteWave(s + QStringLiteral("Num%1.wav").arg(d), {{low[digitRow[d]], high[digitCol[d]], 150}});
    for (int i = 0; i < 10; ++i)
        ok &= WriteWave(s + QStringLiteral("Num%1.wav").arg(QChar('A' + i)),
                        {{low[i % 4], high[3 - (i % 4)] + 40 * (i / 4), 150}});
    ok &= WriteWave(s + "NumSharp.wav", {{941, 1477, 150}});
    ok &= WriteWave(s + "InputBack.wav", {{600, 0, 80}});
    ok &= WriteWave(s + "Clear.wav", {{900, 0, 60}, {0, 0, 40}, {600, 0, 60}});
    const QString a = root + QStringLiteral("Ani/");
    ok &= WritePicture(a + WardrunPicture_Calling, QColor(40, 140, 60), 0);
    ok &= WritePicture(a + WardrunPicture_BeCall, QColor(200, 120, 20), 1);
    ok &= WritePicture(a + WardrunPicture_Talk, QColor(30, 100, 200), 2);
    if (!ok) {
        std::fprintf(stderr, "wardrun-resgen: a resource could not be written in %s\n", argv[1]);
        return 1;
    }
    return 0;
}
