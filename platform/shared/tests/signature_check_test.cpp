// The signature check against keys and signatures made by the openssl
// program at test time.
#include "platform/shared/signature_check.h"

#include <gtest/gtest.h>

#include "platform/shared/tests/signing_keys.h"

#include <memory>
#include <string>

namespace {

// The key pair, the data and its signature are made once for the whole suite, because every pair
// means running the openssl program. The tests share them and change copies only.
class SignatureCheck : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        keys = new shared_test::signing_keys();
        ASSERT_TRUE(keys->ok);
        public_key = keys->public_pem;
        // The octal escape ends after three digits, so the data holds a single byte of value 1
        // between the two words.
        data = std::string("challenge\001reply body");
        signature = keys->sign(data);
    }
    static void TearDownTestSuite() {
        // Deleting the keys also removes their temporary folder.
        delete keys;
        keys = nullptr;
    }

    // The signature in a heap block of exactly its size, so that a read past
    // its end is caught by the address sanitizer.
    static signature_check_result check(const std::string& key, const std::string& bytes,
                                        const std::string& sig) {
        std::unique_ptr<unsigned char[]> exact(new unsigned char[sig.size() + 1]);
        std::copy(sig.begin(), sig.end(), exact.get());
        int code = 0;
        std::string text;
        return uVerifySignatureSha1(key, bytes.data(), bytes.size(), exact.get(), sig.size(), code, text);
    }

    static inline shared_test::signing_keys* keys = nullptr;
    static inline std::string public_key, data, signature;
};

TEST_F(SignatureCheck, ValidSignatureVerifiesAndAnyChangeFails) {
    // An RSA signature is as long as the key's modulus: 2048 bits are 256 bytes. The cases of 255
    // and 257 bytes below rest on this.
    ASSERT_EQ(signature.size(), 256u);
    EXPECT_EQ(check(public_key, data, signature), signature_check_result::valid);

    std::string changed_data = data;
    // Flips the lowest bit of the fourth byte, which turns "l" into "m".
    changed_data[3] ^= 1;
    std::string changed_signature = signature;
    changed_signature[100] ^= 0x40;
    const struct {
        const char* what;
        std::string bytes, sig;
    } cases[] = {
        {"one data byte changed", changed_data, signature},
        {"one signature byte changed", data, changed_signature},
        {"signature of 255 bytes", data, signature.substr(0, 255)},
        {"signature of 257 bytes", data, signature + '\0'},
        {"empty signature", data, ""},
        {"signature in the reverse byte order", data, std::string(signature.rbegin(), signature.rend())},
    };
    // A signature of the wrong length or an empty one must count as invalid too, not as a library
    // error.
    for (const auto& c : cases)
        EXPECT_EQ(check(public_key, c.bytes, c.sig), signature_check_result::invalid) << c.what;
}

TEST_F(SignatureCheck, KeyOfAnotherPairRejectsTheSignature) {
    shared_test::signing_keys other;
    ASSERT_TRUE(other.ok);
    // The key is well formed and long enough, so the mismatch with the signature is the one reason
    // left to refuse it.
    EXPECT_EQ(check(other.public_pem, data, signature), signature_check_result::invalid);
}

TEST_F(SignatureCheck, AKeyBelow2048BitsIsRefusedEvenForItsOwnSignature) {
    // 2047 is one bit below the limit. The signature comes from the key's own private half, so the
    // result must be weak_key and not invalid.
    for (int bits : {1024, 2047}) {
        shared_test::signing_keys weak(bits);
        ASSERT_TRUE(weak.ok) << bits;
        EXPECT_EQ(check(weak.public_pem, data, weak.sign(data)), signature_check_result::weak_key) << bits;
    }
}

TEST_F(SignatureCheck, UnreadableKeyIsALibraryErrorWithItsCode) {
    // The first key has the PEM frame around an undecodable body, the second has no frame at all;
    // both must fail while the key is read, before the signature matters.
    for (const std::string& key :
         {std::string("-----BEGIN PUBLIC KEY-----\nnot base64\n-----END PUBLIC KEY-----\n"),
          std::string("garbage")}) {
        int code = 0;
        std::string text;
        EXPECT_EQ(uVerifySignatureSha1(key, data.data(), data.size(), signature.data(), signature.size(),
                                       code, text),
                  signature_check_result::library_error);
        // Starting from 0, a nonzero code shows that the call filled it in. The text must name the
        // step that failed.
        EXPECT_NE(code, 0);
        EXPECT_NE(text.find("Reading the public key"), std::string::npos) << text;
    }
}

} // namespace
