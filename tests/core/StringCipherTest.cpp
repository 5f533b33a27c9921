#include "core/StringCipher.h"

#include <QCryptographicHash>
#include <QtEndian>

#include <gtest/gtest.h>

#include <cstdint>
#include <set>
#include <string>

namespace {

constexpr std::uint64_t testKey = 0x0123456789ABCDEFull;

const QString shortText = QString::fromUtf8("Détecteur n°3");
const QString longText = QString("projection ").repeated(200);

// The format written out independently of the class: byte i of the body is XORed with key byte i mod 8
// (least significant first) and with the previous enciphered byte.
QByteArray unchain(const QByteArray& body, std::uint64_t key) {
    QByteArray plain = body;
    char previous = 0;
    for (int i = 0; i < body.size(); ++i) {
        plain[i] = static_cast<char>(body[i] ^ static_cast<char>(key >> (8 * (i % 8))) ^ previous);
        previous = body[i];
    }
    return plain;
}

QByteArray chain(const QByteArray& plain, std::uint64_t key) {
    QByteArray body = plain;
    char previous = 0;
    for (int i = 0; i < plain.size(); ++i) {
        body[i] = static_cast<char>(plain[i] ^ static_cast<char>(key >> (8 * (i % 8))) ^ previous);
        previous = body[i];
    }
    return body;
}

QByteArray ciphertext(char flags, const QByteArray& plainBody, std::uint64_t key = testKey) {
    return QByteArray("\x03", 1) + QByteArray(1, flags) + chain(plainBody, key);
}

StringCipher cipherWith(StringCipher::CompressionMode compression, StringCipher::ProtectionMode protection) {
    StringCipher cipher(testKey);
    cipher.setCompressionMode(compression);
    cipher.setProtectionMode(protection);
    return cipher;
}

const StringCipher::CompressionMode compressionModes[] = {StringCipher::CompressAuto, StringCipher::CompressAlways,
                                                          StringCipher::CompressNever};
const StringCipher::ProtectionMode protectionModes[] = {StringCipher::ProtectNone, StringCipher::ProtectChecksum,
                                                        StringCipher::ProtectHash};

} // namespace

TEST(StringCipher, EveryModeRoundTripsThroughEveryForm) {
    const QByteArray binary("\x00\x01\xFF\x00zero inside", 15);
    for (const auto compression : compressionModes) {
        for (const auto protection : protectionModes) {
            SCOPED_TRACE(testing::Message() << "compression " << compression << ", protection " << protection);
            StringCipher cipher = cipherWith(compression, protection);
            for (const QString& text : {shortText, longText, QString()}) {
                EXPECT_EQ(cipher.decipherBytesToText(cipher.encipherText(text)), text);
                EXPECT_EQ(cipher.lastError(), StringCipher::NoError);
                EXPECT_EQ(cipher.decipherBase64ToText(cipher.encipherTextToBase64(text)), text);
                EXPECT_EQ(cipher.lastError(), StringCipher::NoError);
            }
            EXPECT_EQ(cipher.decipherBase64ToBytes(cipher.encipherBytesToBase64(binary)), binary);
            EXPECT_EQ(cipher.decipherBytes(cipher.encipherBytes(binary)), binary);
            EXPECT_EQ(cipher.lastError(), StringCipher::NoError);
        }
    }
}

TEST(StringCipher, WritesTheDocumentedFormat) {
    struct Case {
        StringCipher::CompressionMode compression;
        StringCipher::ProtectionMode protection;
        QString text;
        char flags;
    };
    const Case cases[] = {
        {StringCipher::CompressAuto, StringCipher::ProtectChecksum, shortText, 0x02}, // compression would grow it
        {StringCipher::CompressAuto, StringCipher::ProtectChecksum, longText, 0x03},
        {StringCipher::CompressAlways, StringCipher::ProtectHash, shortText, 0x05},
        {StringCipher::CompressNever, StringCipher::ProtectNone, longText, 0x00},
    };
    for (const Case& c : cases) {
        StringCipher cipher = cipherWith(c.compression, c.protection);
        const QByteArray sealed = cipher.encipherText(c.text);
        ASSERT_GE(sealed.size(), 3);
        EXPECT_EQ(sealed[0], 0x03);
        ASSERT_EQ(sealed[1], c.flags);

        QByteArray rest = unchain(sealed.mid(2), testKey).mid(1); // the random byte goes
        QByteArray field;
        if (c.flags & 0x02) {
            field = rest.left(2);
        } else if (c.flags & 0x04) {
            field = rest.left(20);
        }
        const QByteArray payload = rest.mid(field.size());
        if (c.flags & 0x02) {
            EXPECT_EQ(qFromBigEndian<quint16>(field.constData()),
                      qChecksum(payload.constData(), static_cast<uint>(payload.size()), Qt::ChecksumIso3309));
        } else if (c.flags & 0x04) {
            EXPECT_EQ(field, QCryptographicHash::hash(payload, QCryptographicHash::Sha1));
        }
        EXPECT_EQ(QString::fromUtf8((c.flags & 0x01) ? qUncompress(payload) : payload), c.text);
    }
}

TEST(StringCipher, EqualTextsGiveDifferentCiphertexts) {
    StringCipher cipher(testKey);
    std::set<std::string> ciphertexts;
    for (int i = 0; i < 8; ++i) {
        ciphertexts.insert(cipher.encipherText(shortText).toStdString());
    }
    EXPECT_GT(ciphertexts.size(), 1u); // all eight equal only with probability 256^-7
}

TEST(StringCipher, TheHeaderDecidesHowToDecipher) {
    const QByteArray sealed =
        cipherWith(StringCipher::CompressAlways, StringCipher::ProtectChecksum).encipherText(longText);
    StringCipher reader = cipherWith(StringCipher::CompressNever, StringCipher::ProtectNone);
    EXPECT_EQ(reader.decipherBytesToText(sealed), longText);
    EXPECT_EQ(reader.lastError(), StringCipher::NoError);
}

TEST(StringCipher, AnyChangedByteFailsTheIntegrityCheck) {
    for (const auto protection : {StringCipher::ProtectChecksum, StringCipher::ProtectHash}) {
        for (const auto compression : {StringCipher::CompressNever, StringCipher::CompressAlways}) {
            StringCipher cipher = cipherWith(compression, protection);
            const QByteArray sealed = cipher.encipherText(shortText);
            for (int i = 2; i < sealed.size(); ++i) {
                QByteArray tampered = sealed;
                tampered[i] = static_cast<char>(tampered[i] ^ 0x20);
                EXPECT_TRUE(cipher.decipherBytes(tampered).isEmpty()) << "byte " << i;
                EXPECT_EQ(cipher.lastError(), StringCipher::IntegrityFailed)
                    << "protection " << protection << ", byte " << i;
            }
        }
    }
}

TEST(StringCipher, AWrongKeyFailsUnlessNothingIsChecked) {
    for (const auto protection : {StringCipher::ProtectChecksum, StringCipher::ProtectHash}) {
        const QByteArray sealed = cipherWith(StringCipher::CompressNever, protection).encipherText(shortText);
        StringCipher wrong(testKey ^ 0x0000000000001000ull);
        EXPECT_TRUE(wrong.decipherBytes(sealed).isEmpty());
        EXPECT_EQ(wrong.lastError(), StringCipher::IntegrityFailed) << "protection " << protection;
    }
    // Unprotected and uncompressed: nothing can tell, the bytes are simply wrong.
    const QByteArray sealed =
        cipherWith(StringCipher::CompressNever, StringCipher::ProtectNone).encipherText(shortText);
    StringCipher wrong(testKey ^ 0x0000000000001000ull);
    const QString deciphered = wrong.decipherBytesToText(sealed);
    EXPECT_NE(deciphered, shortText);
    EXPECT_EQ(wrong.lastError(), StringCipher::NoError);
}

TEST(StringCipher, ReportsWhyDecipheringFailed) {
    struct Case {
        const char* what;
        QByteArray cipher;
        StringCipher::Error error;
    };
    const QByteArray notZlib("\x00\x00\x00\x05garbage", 11);
    const quint16 notZlibChecksum =
        qChecksum(notZlib.constData(), static_cast<uint>(notZlib.size()), Qt::ChecksumIso3309);
    QByteArray checksumField(2, '\0');
    qToBigEndian(notZlibChecksum, checksumField.data());
    const Case cases[] = {
        {"empty", QByteArray(), StringCipher::BadVersion},
        {"version only", QByteArray("\x03", 1), StringCipher::BadVersion},
        {"header only", QByteArray("\x03\x00", 2), StringCipher::BadVersion},
        {"other version", QByteArray("\x02\x00\x7F", 3), StringCipher::BadVersion},
        {"checksum cut short", ciphertext(0x02, QByteArray("r\x01", 2)), StringCipher::IntegrityFailed},
        {"hash cut short", ciphertext(0x04, QByteArray("r0123456789", 11)), StringCipher::IntegrityFailed},
        {"payload not compressed", ciphertext(0x01, "r" + notZlib), StringCipher::IntegrityFailed},
        {"checked payload not compressed", ciphertext(0x03, "r" + checksumField + notZlib),
         StringCipher::IntegrityFailed},
        {"compressed length 0 is empty", ciphertext(0x01, QByteArray("r\0\0\0\0", 5)), StringCipher::NoError},
        {"random byte only", QByteArray("\x03\x00\x55", 3), StringCipher::NoError},
    };
    for (const Case& c : cases) {
        StringCipher cipher(testKey);
        // Each case starts from the opposite outcome, so a stale error cannot pass for the right one.
        if (c.error == StringCipher::NoError) {
            cipher.decipherBytes(QByteArray("\x07\x00\x00", 3));
        } else {
            cipher.decipherBytes(cipher.encipherText(shortText));
        }
        EXPECT_TRUE(cipher.decipherBytes(c.cipher).isEmpty()) << c.what;
        EXPECT_EQ(cipher.lastError(), c.error) << c.what;
    }
}

TEST(StringCipher, RefusesToWorkWithoutAKey) {
    StringCipher cipher;
    EXPECT_TRUE(cipher.encipherText(shortText).isEmpty());
    EXPECT_EQ(cipher.lastError(), StringCipher::NoKey);
    EXPECT_TRUE(cipher.decipherBytes(QByteArray("\x03\x00\x55", 3)).isEmpty());
    EXPECT_EQ(cipher.lastError(), StringCipher::NoKey);

    cipher.assignKey(0); // any key, 0 included, makes it usable
    EXPECT_EQ(cipher.decipherBytesToText(cipher.encipherText(shortText)), shortText);
    EXPECT_EQ(cipher.lastError(), StringCipher::NoError);
}
