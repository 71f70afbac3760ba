// make-e2e-release-key FOLDER: a throwaway Ed25519 key pair for tovik-hub-e2e, made when the test
// program is built. FOLDER/release_key_e2e.h gets the public half in the four pieces
// src/release_key.cpp reads; FOLDER/release-seed.b64 the secret seed, for fake-service --key-file.
#include <sodium.h>

#include <array>
#include <cstdio>
#include <fstream>
#include <string>

namespace {

std::string base64(const unsigned char* bytes, std::size_t size) {
    std::string out(sodium_base64_ENCODED_LEN(size, sodium_base64_VARIANT_ORIGINAL), '\0');
    sodium_bin2base64(out.data(), out.size(), bytes, size, sodium_base64_VARIANT_ORIGINAL);
    out.resize(out.size() - 1);  // the terminating NUL
    return out;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 2 || sodium_init() < 0) {
        std::fprintf(stderr, "usage: make-e2e-release-key FOLDER\n");
        return 2;
    }
    const std::string folder = argv[1];
    std::array<unsigned char, crypto_sign_SEEDBYTES> seed{};
    std::array<unsigned char, crypto_sign_PUBLICKEYBYTES> public_key{};
    std::array<unsigned char, crypto_sign_SECRETKEYBYTES> secret_key{};
    randombytes_buf(seed.data(), seed.size());
    crypto_sign_seed_keypair(public_key.data(), secret_key.data(), seed.data());

    const std::string key = base64(public_key.data(), public_key.size());
    std::ofstream header(folder + "/release_key_e2e.h", std::ios::trunc);
    header << "// Made by make-e2e-release-key for tovik-hub-e2e alone; never shipped.\n#pragma once\n";
    for (std::size_t i = 0; i < 4; ++i) {
        header << "#define TOVIK_RELEASE_KEY_" << i << " \"" << key.substr(i * 11, 11) << "\"\n";
    }
    std::ofstream seed_file(folder + "/release-seed.b64", std::ios::trunc);
    seed_file << base64(seed.data(), seed.size()) << "\n";
    sodium_memzero(secret_key.data(), secret_key.size());
    return header && seed_file ? 0 : 1;
}
