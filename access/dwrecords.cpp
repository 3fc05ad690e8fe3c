/*
 * Converts the short texts used for cards and controllers: pass-rule strings, card values, room
 * numbers and fixed-width fields. The functions keep no state and build on each other: CardValueOf
 * chooses the rule code or the room value by card type, and CodeToPassRuleStr goes back through
 * RuleMaskToPassRuleStr. A card value that begins with 99 marks a control card.
 */
#include "dwrecords.h"

TCardType CardTypeFromText(const QString &cardType)
{
    return cardType == QLatin1String("User") ? ctUser : ctControl;
}

QByteArray PassRuleStrToCode(const QByteArray &passRuleStr)
{
    // "010001" sets bits 1 and 5, so the mask is 2 + 32 = 34, hex 22, and the code is "9922".
    unsigned mask = 0;
    for (int i = 0; i < passRuleStr.size(); ++i)
        if (i < 8 && passRuleStr.at(i) == '1')
            mask |= 1u << i;
    return QByteArray("99") + QByteArray::number(mask & 0xFF, 16).rightJustified(2, '0').toUpper();
}

QByteArray RuleMaskToPassRuleStr(int mask)
{
    QByteArray out(6, '0');
    for (int i = 0; i < 6; ++i)
        if (mask & (1 << i))
            out[i] = '1';
    return out;
}

QByteArray CodeToPassRuleStr(const QByteArray &code)
{
    bool ok = false;
    const int mask = code.mid(2, 2).toInt(&ok, 16);
    return RuleMaskToPassRuleStr(ok ? mask : 0);
}

bool PassRuleChar(const QByteArray &passRuleStr, int i)
{
    return i >= 1 && i <= passRuleStr.size() && passRuleStr.at(i - 1) == '1';
}

QByteArray RoomNoToCardValue(const QByteArray &roomNo)
{
    return roomNo.size() > 4 ? roomNo.right(4) : roomNo;
}

QByteArray CardValueOf(const QString &cardType, const QByteArray &roomNo, const QByteArray &passRuleStr)
{
    if (cardType != QLatin1String("User"))
        return PassRuleStrToCode(passRuleStr);
    return RoomNoToCardValue(roomNo);
}

QString PassEventCardType(const QByteArray &roomNo)
{
    return roomNo.startsWith("99") ? QStringLiteral("Control") : QStringLiteral("User");
}

QByteArray RoomCodeToRoomNo(const QByteArray &code)
{
    if (code.size() < 2)
        return code;
    bool ok = false;
    int high = code.left(2).toInt(&ok, 16);
    if (!ok)
        return code;
    switch (high) {
    case 0x9F:
        high = 0x99;
        break;
    case 0x9E:
        high = 0x98;
        break;
    case 0x9D:
        high = 0x97;
        break;
    case 0x9C:
        high = 0x96;
        break;
    default:
        break;
    }
    // 99 is left out so that a rule code keeps its prefix: 9F has become 99 and stays, while 9E
    // has become 98 and ends as 18.
    if (high >= 0x80 && high <= 0xF9 && high != 0x99)
        high -= 0x80;
    return QByteArray::number(high, 16).rightJustified(2, '0').toUpper() + code.mid(2);
}

QByteArray FitFixedWidth(const QByteArray &text, int width)
{
    if (text.size() >= width)
        return text.left(width);
    return text + QByteArray(width - text.size(), ' ');
}

QByteArray MaskSecret(const QByteArray &secret)
{
    return QByteArray(secret.size(), '*');
}
