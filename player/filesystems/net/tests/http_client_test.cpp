// The HTTP request service against python stubs that record what arrives.
#include "sdk/net/http_client.h"

#include <gtest/gtest.h>

#include "foundation/kv/tests/support/http_peers.h"
#include "foundation/kv/tests/support/temp_folder.h"
#include "foundation/zcl/exceptions.h"
#include "player/filesystems/tests/support/net_test_support.h"
#include "sdk/filesystem/http_reply.h"

using namespace tamberlyne_io;

namespace {

// The initialiser runs with the other namespace-scope objects, ahead of the test bodies, so
// registerStore() has done its work before a test creates a request.
const bool registered = nettest::registerStore();

// Takes the first http_client the enumeration yields. It checks with EXPECT because gtest's ASSERT
// macros return without a value and so need a void function.
service_ptr_t<http_client> client() {
    service_ptr_t<http_client> out;
    EXPECT_TRUE(service_enum_t<http_client>().next(out));
    return out;
}

service_ptr_t<http_request_post_v2> post_request() {
    service_ptr_t<http_request_post_v2> post;
    EXPECT_TRUE(client()->create_request("POST")->service_query_t(post));
    return post;
}

TEST(HttpClient, RequestKindsAndHeaderLines) {
    // The method name is matched with its case: "post" is refused just as "PUT" is.
    EXPECT_THROW(client()->create_request("PUT"), zcl::exception_not_implemented);
    EXPECT_THROW(client()->create_request("post"), zcl::exception_not_implemented);
    service_ptr_t<http_request_post> post;
    EXPECT_FALSE(client()->create_request("GET")->service_query_t(post));

    nettest::clearProxyEnvironment();
    kvtest::tempFolder folder;
    // The doubled backslashes leave \r\n as text for Python to turn into line ends inside its
    // bytes literal.
    kvtest::httpStub stub(folder.path(), "{'*': [{'raw': b'HTTP/1.1 200 OK\\r\\nContent-Length: 2\\r\\n\\r\\nok'}]}");
    service_ptr_t<http_request> get;
    ASSERT_TRUE(client()->create_request("GET")->service_query_t(get));
    get->add_header_line("X-One: 1");
    // A line end inside the argument would start a second header on the wire, so the whole line is
    // refused, even with the break at its very end. The request stays usable: it is performed
    // below and sends X-One only.
    EXPECT_THROW(get->add_header_line("X-Two: 2\r\nX-Evil: 3"), zcl::exception_invalid_params);
    EXPECT_THROW(get->add_header_line("X-Two: 2\n"), zcl::exception_invalid_params);
    for (const char* control : {"X-Two: \x01", "X-Two: \x7f", "X-Two: \x0b"})
        EXPECT_THROW(get->add_header_line(control), zcl::exception_invalid_params) << control;
    abort_callback_dummy abort;
    file_ptr file = get->perform(stub.url("/g").c_str(), abort);
    char buffer[4] = {};
    // The buffer has room for 4 bytes, so a result of 2 shows that the read stops at the
    // Content-Length.
    EXPECT_EQ(file->read(buffer, sizeof buffer, abort), 2u);
    const auto requests = stub.requests();
    ASSERT_EQ(requests.size(), 1u);
    EXPECT_EQ(requests[0].requestLine(), "GET /g HTTP/1.1");
    EXPECT_EQ(requests[0].header("X-One"), "1");
    EXPECT_FALSE(requests[0].hasHeader("X-Two"));
    EXPECT_FALSE(requests[0].hasHeader("X-Evil"));
}

// One request object is performed three times, so each step also checks what the earlier ones left
// behind in it.
TEST(HttpClient, PostBodiesSwitchBetweenFieldsAndRawBytes) {
    nettest::clearProxyEnvironment();
    kvtest::tempFolder folder;
    kvtest::httpStub stub(folder.path(), "{'*': [{'raw': b'HTTP/1.1 200 OK\\r\\nConnection: close\\r\\nContent-Length: 0\\r\\n\\r\\n'}]}");
    abort_callback_dummy abort;
    auto post = post_request();
    // Lengths are passed explicitly, 9 for "value one". Null for the file name and content type
    // makes a plain field.
    post->add_form_field("plain", "value one", 9, nullptr, nullptr);
    post->add_form_field("upload", "\x01\x02", 2, "a.bin", "application/octet-stream");
    post->perform(stub.url("/p").c_str(), abort);
    post->set_raw_body("{\"x\":1}", 7, "application/json");
    post->perform(stub.url("/p").c_str(), abort);
    // Adding a field after a raw body switches back to multipart. The two earlier fields were kept
    // meanwhile, so the third request carries all three.
    post->add_form_field("third", "3", 1, nullptr, nullptr);
    post->perform(stub.url("/p").c_str(), abort);

    const auto requests = stub.requests();
    ASSERT_EQ(requests.size(), 3u);
    // rfind with position 0 can match only at the start, so this is a prefix test that ignores the
    // boundary parameter after the type.
    EXPECT_EQ(requests[0].header("Content-Type").rfind("multipart/form-data", 0), 0u);
    const std::string& form = requests[0].body;
    EXPECT_NE(form.find("name=\"plain\"\r\n"), std::string::npos) << form;
    EXPECT_NE(form.find("value one"), std::string::npos);
    EXPECT_NE(form.find("name=\"upload\"; filename=\"a.bin\""), std::string::npos) << form;
    // The first "filename" after the plain field is the upload's, so the plain part has none of
    // its own.
    EXPECT_EQ(form.find("filename", form.find("name=\"plain\"")), form.find("filename=\"a.bin\""));

    EXPECT_EQ(requests[1].header("Content-Type"), "application/json");
    EXPECT_EQ(requests[1].body, "{\"x\":1}");

    EXPECT_EQ(requests[2].header("Content-Type").rfind("multipart/form-data", 0), 0u);
    for (const char* name : {"name=\"plain\"", "name=\"upload\"", "name=\"third\""})
        EXPECT_NE(requests[2].body.find(name), std::string::npos) << name;
}

TEST(HttpClient, KeptErrorRepliesAnswerTheirStatusText) {
    nettest::clearProxyEnvironment();
    kvtest::tempFolder folder;
    kvtest::httpStub stub(folder.path(),
                          "{'*': [{'raw': b'HTTP/1.1 404 Nowhere To Be Found\\r\\nContent-Length: 0\\r\\n\\r\\n'}]}");
    abort_callback_dummy abort;
    service_ptr_t<http_request> get;
    ASSERT_TRUE(client()->create_request("GET")->service_query_t(get));
    // The 404 comes back as a readable file instead of an exception. The unusual reason phrase
    // shows that the text is taken from the reply and not from a table of status codes.
    file_ptr file = get->perform_keep_errors(stub.url("/x").c_str(), abort);
    service_ptr_t<http_reply> reply;
    ASSERT_TRUE(file->service_query_t(reply));
    zcl::stringLite text;
    reply->get_status_text(text);
    EXPECT_STREQ(text.c_str(), "Nowhere To Be Found");
    // The same request object through plain perform() turns the same reply into an exception.
    EXPECT_THROW(get->perform(stub.url("/x").c_str(), abort), exception_io_not_found);
}

} // namespace
