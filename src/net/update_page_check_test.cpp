/*
 * Runs the check three times against one progress variable: without a manager, with a local TLS
 * server that serves the page, and with a port where nothing listens. The SSL context, service
 * host and manager are process-wide, so they are set before the calls that need them and cleared
 * or replaced at the end.
 */
#include "net/update_page_check.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "net/download_manager.h"
#include "net/net_test_tls.h"
#include "net/online_service_settings.h"

namespace {

using nettest::HttpResponse;

TEST(CheckUpdatePage, ProgressOnlyWhenThePageCame) {
    nettest::TestCertificates certificates("IP:127.0.0.1");
    std::string requested;
    nettest::TlsServer service(certificates, [&](nettest::TlsPeer& peer) {
        std::string header;
        while (peer.ReadRequestHeader(header)) {
            requested = header.substr(0, header.find("\r\n"));
            peer.Send(HttpResponse("200 OK", "<html>update</html>"));
        }
    });
    SSLClientContext trust;
    ASSERT_TRUE(trust.TrustCertificatesPEM(certificates.AuthorityPem()));
    SetSharedSSLContext(&trust);
    SetOnlineServiceHost("127.0.0.1:" + std::to_string(service.Port()));
    nettest::TempFolder folder;

    float progress = 0;
    auto report = [&](float p) { progress = p; };
    CheckUpdatePage(report);  // no manager: nothing
    EXPECT_EQ(progress, 0);

    auto manager = std::make_unique<DownloadManager>(folder.Path());
    gDownloadManager = manager.get();
    CheckUpdatePage(report);
    EXPECT_EQ(progress, 1.0f);
    EXPECT_EQ(requested, "GET https://127.0.0.1:" + std::to_string(service.Port()) +
                             "/games/gamefiles/kestro/update.htm HTTP/1.1");

    // A host where nothing answers.
    progress = 0.5f;
    // Port 0 lets the system pick a free port; closing the listener leaves a number that nothing
    // answers on.
    Qub::Socket::Handle listener = Qub::Socket::Listen(Qub::Socket::Loopback(), 0, 1);
    SetOnlineServiceHost("127.0.0.1:" + std::to_string(Qub::Socket::LocalPort(listener)));
    Qub::Socket::Close(listener);
    CheckUpdatePage(report);
    // 0.5 is neither the start value nor the reported 1.0, so finding it unchanged shows that
    // nothing was reported.
    EXPECT_EQ(progress, 0.5f);

    // Cleared before the manager is destroyed, so the global does not dangle.
    gDownloadManager = nullptr;
    manager.reset();
    SetSharedSSLContext(nullptr);
    SetOnlineServiceHost("services.kestro.example");
}

}  // namespace
