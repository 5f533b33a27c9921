#include "core/StringCipher.h"

#include <QCryptographicHash>
#include <QRandomGenerator>
#include <QtDebug>
#include <QtEndian>

namespace {

constexpr char formatVersion = 0x03;
constexpr char flagCompressed = 0x01;
constexpr char flagChecksum = 0x02;
constexpr char flagHash = 0x04;
constexpr int checksumSize = 2;
constexpr int hashSize = 20;

quint16 checksumOf(const QByteArray& data) {
    return qChecksum(data.constData(), static_cast<uint>(data.size()), Qt::ChecksumIso3309);
}

QByteArray hashOf(const QByteArray& data) {
    return QCryptographicHash::hash(data, QCryptographicHash::Sha1);
}

// qUncompress returns an empty array both for an empty payload and for one that does not decompress; the
// length in front of the zlib stream tells them apart.
bool uncompress(const QByteArray& payload, QByteArray& plain) {
    if (payload.size() < 4) {
        return false;
    }
    const quint32 expected = qFromBigEndian<quint32>(payload.constData());
    plain = qUncompress(payload);
    return static_cast<quint32>(plain.size()) == expected;
}

} // namespace

void StringCipher::assignKey(std::uint64_t key) {
    key_ = key;
    deriveKeyBytes();
}

void StringCipher::deriveKeyBytes() {
    keyBytes_.clear();
    for (int i = 0; i < 8; ++i) {
        keyBytes_.push_back(static_cast<char>((key_ >> (8 * i)) & 0xFF));
    }
}

QByteArray StringCipher::encipherBytes(const QByteArray& plain) {
    if (keyBytes_.empty()) {
        qWarning() << "No key set.";
        lastError_ = NoKey;
        return QByteArray();
    }
    QByteArray payload = plain;
    char flags = 0;
    if (compressionMode_ == CompressAlways) {
        payload = qCompress(payload, 9);
        flags |= flagCompressed;
    } else if (compressionMode_ == CompressAuto) {
        const QByteArray compressed = qCompress(payload, 9);
        if (compressed.size() < payload.size()) {
            payload = compressed;
            flags |= flagCompressed;
        }
    }

    QByteArray integrity;
    if (protectionMode_ == ProtectChecksum) {
        flags |= flagChecksum;
        integrity.resize(checksumSize);
        qToBigEndian<quint16>(checksumOf(payload), integrity.data());
    } else if (protectionMode_ == ProtectHash) {
        flags |= flagHash;
        integrity = hashOf(payload);
    }

    // The random byte only makes equal plaintexts give different ciphertexts; it protects nothing.
    QByteArray body(1, static_cast<char>(QRandomGenerator::global()->generate() & 0xFF));
    body += integrity;
    body += payload;
    char previous = 0;
    for (int i = 0; i < body.size(); ++i) {
        body[i] = static_cast<char>(body[i] ^ keyBytes_[i % 8] ^ previous);
        previous = body[i];
    }

    lastError_ = NoError;
    return QByteArray(1, formatVersion) + QByteArray(1, flags) + body;
}

bool StringCipher::checkIntegrity(char flags, QByteArray& payload) const {
    if (flags & flagChecksum) {
        if (payload.size() < checksumSize) {
            return false;
        }
        const quint16 stored = qFromBigEndian<quint16>(payload.constData());
        payload.remove(0, checksumSize);
        return stored == checksumOf(payload);
    }
    if (flags & flagHash) {
        if (payload.size() < hashSize) {
            return false;
        }
        const QByteArray stored = payload.left(hashSize);
        payload.remove(0, hashSize);
        return stored == hashOf(payload);
    }
    return true;
}

QByteArray StringCipher::decipherBytes(const QByteArray& cipher) {
    if (keyBytes_.empty()) {
        qWarning() << "No key set.";
        lastError_ = NoKey;
        return QByteArray();
    }
    // A text shorter than the header and the random byte is no ciphertext either.
    if (cipher.size() < 3 || cipher[0] != formatVersion) {
        qWarning() << "Invalid version or not a cyphertext.";
        lastError_ = BadVersion;
        return QByteArray();
    }
    const char flags = cipher[1];
    QByteArray body = cipher.mid(2);
    char previous = 0;
    for (int i = 0; i < body.size(); ++i) {
        const char enciphered = body[i];
        body[i] = static_cast<char>(enciphered ^ keyBytes_[i % 8] ^ previous);
        previous = enciphered;
    }
    QByteArray payload = body.mid(1);

    if (!checkIntegrity(flags, payload)) {
        lastError_ = IntegrityFailed;
        return QByteArray();
    }
    if (flags & flagCompressed) {
        QByteArray plain;
        if (!uncompress(payload, plain)) {
            // The payload is not what was enciphered (no protection and a wrong key, or a forged header).
            lastError_ = IntegrityFailed;
            return QByteArray();
        }
        payload = plain;
    }
    lastError_ = NoError;
    return payload;
}

QByteArray StringCipher::encipherText(const QString& plain) {
    return encipherBytes(plain.toUtf8());
}

QString StringCipher::encipherTextToBase64(const QString& plain) {
    return encipherBytesToBase64(plain.toUtf8());
}

QString StringCipher::encipherBytesToBase64(const QByteArray& plain) {
    return QString::fromLatin1(encipherBytes(plain).toBase64());
}

QByteArray StringCipher::decipherBase64ToBytes(const QString& cipher) {
    return decipherBytes(QByteArray::fromBase64(cipher.toLatin1()));
}

QString StringCipher::decipherBase64ToText(const QString& cipher) {
    return QString::fromUtf8(decipherBase64ToBytes(cipher));
}

QString StringCipher::decipherBytesToText(const QByteArray& cipher) {
    return QString::fromUtf8(decipherBytes(cipher));
}
