#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "common/unicode.h"
#include "fakes/service/release_maker.h"
#include "install/release_info.h"
#include "release_test_support.h"

namespace tovik {
namespace {

using testing::make_release;
using testing::ReleaseDefect;
using testing::ReleaseSpec;
using testing::write_file;

class FetchSignedRelease : public testing::ServiceTest {
protected:
    // One key pair serves the whole suite. It is made before any test runs and freed after the
    // last one, so keys_ is non-null inside every test.
    static void SetUpTestSuite() { keys_ = new testing::TestKeyPair(testing::make_test_key_pair()); }
    static void TearDownTestSuite() {
        delete keys_;
        keys_ = nullptr;
    }

    // Every release is signed with the suite's secret key and served under /dl/. The defects
    // passed in are what make_release spoils on purpose.
    ReleaseSpec spec(std::set<ReleaseDefect> defects = {}) const {
        ReleaseSpec s;
        s.secret_key = keys_->secret_key;
        s.base_url = service_.url("/dl/");
        s.defects = std::move(defects);
        return s;
    }

    // Fetches with the suite's public key into the fixture's work folder, so progress_ collects
    // the curl log lines that the tests compare.
    std::expected<ReleaseInfo, StepError> fetch(const std::string& base) {
        return fetch_signed_release(path_env_, base, work_.path, keys_->public_key, progress_.callback());
    }

    // The base is derived from the marketplace URL, which gives the service's /dl/ folder that
    // make_release filled.
    std::expected<ReleaseInfo, StepError> fetch_from_service() { return fetch(*release_base(service_.url("/dl/marketplace.json"))); }

    static inline testing::TestKeyPair* keys_ = nullptr;
};

TEST_F(FetchSignedRelease, ReadsTheServicesReleaseAndLeavesTheFilesInTheFolder) {
    const ReleaseInfo made = make_release(dir_.path / "dl", spec());
    const auto fetched = fetch_from_service();
    ASSERT_TRUE(fetched) << fetched.error().details;
    EXPECT_EQ(*fetched, made);
    EXPECT_EQ(fetched->path, "plugin/tovik-plugin-1.21.0.zip");
    // Exactly two downloads happen, the document before its signature, and both come from
    // releases/ under the base.
    EXPECT_EQ(progress_.logs(), (std::vector<std::string>{"$ curl " + service_.url("/dl/releases/latest.json"),
                                                          "$ curl " + service_.url("/dl/releases/latest.json.sig")}));
    EXPECT_TRUE(std::filesystem::is_regular_file(work_.path / "latest.json"));
    EXPECT_TRUE(std::filesystem::is_regular_file(work_.path / "latest.json.sig"));
    // What the marketplace of the same release names matches it.
    const auto marketplace = testing::read_file(dir_.path / "dl/marketplace.json");
    EXPECT_TRUE(check_marketplace_copy(*marketplace, *fetched));
}

TEST_F(FetchSignedRelease, AFileMarketplaceReadsTheReleaseBesideIt) {
    const testing::TempDir local("tovik-local-release");
    const ReleaseInfo made = make_release(local.path, spec());
    const auto base = release_base("file://" + (local.path / "marketplace.json").string());
    ASSERT_TRUE(base);
    EXPECT_EQ(*base, "file://" + local.path.string() + "/");
    EXPECT_EQ(fetch(*base), made);
    EXPECT_EQ(progress_.logs().front(), "$ curl file://" + local.path.string() + "/releases/latest.json");
    // No request reached the test service, so the fetch read only the local folder.
    EXPECT_TRUE(service_.requests().empty());
}

TEST_F(FetchSignedRelease, RefusesDefectiveReleases) {
    const StepError mismatch{StepKey::runtimeCheck, std::string(kReleaseSignatureMismatch)};
    const struct {
        std::string name;
        ReleaseDefect defect;
        std::optional<StepError> error;  // none: a download failure naming 404
    } cases[] = {
        {"signature over other bytes", ReleaseDefect::bad_signature, mismatch},
        {"another product", ReleaseDefect::wrong_product,
         StepError{StepKey::runtimeCheck, "the signed release information is not in the expected format (schema)"}},
        {"no signature file", ReleaseDefect::no_signature, std::nullopt},
        {"no release file", ReleaseDefect::no_release, std::nullopt},
    };
    // Each case rebuilds the release with one defect and deletes the folder afterwards, so no
    // defect carries over into the next case.
    for (const auto& c : cases) {
        make_release(dir_.path / "dl", spec({c.defect}));
        const auto fetched = fetch_from_service();
        ASSERT_FALSE(fetched) << c.name;
        if (c.error) {
            EXPECT_EQ(fetched.error(), *c.error) << c.name;
        } else {
            // A missing file is a download error quoting the 404, not a check error.
            EXPECT_EQ(fetched.error().key, StepKey::runtimeDownload) << c.name;
            EXPECT_NE(fetched.error().details.find("returned error: 404"), std::string::npos) << c.name;
        }
        std::filesystem::remove_all(dir_.path / "dl");
    }
}

TEST_F(FetchSignedRelease, TheSignatureFileIsTrimmedButNotRepaired) {
    make_release(dir_.path / "dl", spec());
    const auto sig_path = dir_.path / "dl/releases/latest.json.sig";
    // The stored signature is trimmed first, so each case below builds its file from the bare
    // text.
    const std::string signature = std::string(trim_white(*testing::read_file(sig_path)));
    const StepError mismatch{StepKey::runtimeCheck, std::string(kReleaseSignatureMismatch)};
    const struct {
        std::string name, file;
        bool verifies;
    } cases[] = {
        {"a final line feed", signature + "\n", true},
        {"blanks around", "  " + signature + " \r\n\n", true},
        {"a line feed inside", signature.substr(0, 44) + "\n" + signature.substr(44) + "\n", false},
        {"empty", "", false},
        {"more than a few KiB", signature + std::string(8'000, ' '), false},
        {"not UTF-8", signature + "\xff", false},
    };
    // Only white space around the signature is allowed. A line break inside it, an empty file,
    // padding past the size limit or a non-UTF-8 byte all give the same mismatch error, with no
    // distinct message for each.
    for (const auto& c : cases) {
        write_file(sig_path, c.file);
        const auto fetched = fetch_from_service();
        if (c.verifies) {
            EXPECT_TRUE(fetched) << c.name;
        } else {
            EXPECT_EQ(fetched, std::unexpected(mismatch)) << c.name;
        }
    }
}

TEST_F(FetchSignedRelease, ADocumentOverTheBoundIsTooBigWhateverItsSignature) {
    make_release(dir_.path / "dl", spec());
    const auto document_path = dir_.path / "dl/releases/latest.json";
    const std::string document = *testing::read_file(document_path);
    // Pads the document with line feeds to exactly kMaxReleaseDocument bytes and re-signs it, so
    // the first fetch shows that the bound itself is accepted.
    const std::string exact = document + std::string(kMaxReleaseDocument - document.size(), '\n');
    write_file(document_path, exact);
    write_file(dir_.path / "dl/releases/latest.json.sig", testing::sign_base64(exact, keys_->secret_key));
    EXPECT_TRUE(fetch_from_service());

    // One more byte is refused as too big rather than as a signature mismatch, even though the
    // signature no longer matches. So the size bound is checked before the signature.
    write_file(document_path, exact + "\n");
    EXPECT_EQ(fetch_from_service(),
              std::unexpected(StepError{StepKey::runtimeCheck, "the release information is too big"}));
}

}  // namespace
}  // namespace tovik
