/*
 * Describes a request as an abstract interface and supplies a self-contained version that keeps
 * each part in its own member. The object starts with a body and passes later ones through
 * ReplaceBody, so readers of GetBody need no null check.
 */
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "core/common/non_copyable.h"
#include "ext/include/http/utility/body.h"
#include "ext/include/http/utility/headers.h"
#include "ext/include/http/utility/method.h"
#include "ext/include/http/utility/uri.h"

namespace Http
{

// A request as the host hands it over; the host has classes of its own for it.
class Request : private Common::NonCopyable
{
public:
    virtual ~Request() = default;
    virtual uint64_t GetId() const = 0;
    virtual void SetId(uint64_t id) = 0;
    virtual std::string GetText() const = 0;
    virtual void SetText(const std::string& text) = 0;
    virtual uint8_t GetFlag() const = 0;
    virtual void SetFlag(uint8_t flag) = 0;
    virtual Method GetMethod() const = 0;
    virtual void SetMethod(Method method) = 0;
    virtual const Uri& GetUri() const = 0;
    virtual const Headers& GetHeaders() const = 0;
    virtual Uri& GetUri() = 0;
    virtual Headers& GetHeaders() = 0;
    // Never null.
    virtual Body* GetBody() const = 0;
    // Takes the body over; null is replaced by an empty body.
    virtual void SetBody(std::unique_ptr<Body> body) = 0;
};

class SimpleRequest : public Request
{
public:
    SimpleRequest() : body_(new BlockChainBody) {}

    uint64_t GetId() const override { return id_; }
    void SetId(uint64_t id) override { id_ = id; }
    std::string GetText() const override { return text_; }
    void SetText(const std::string& text) override { text_ = text; }
    uint8_t GetFlag() const override { return flag_; }
    void SetFlag(uint8_t flag) override { flag_ = flag; }
    Method GetMethod() const override { return method_; }
    void SetMethod(Method method) override { method_ = method; }
    const Uri& GetUri() const override { return uri_; }
    const Headers& GetHeaders() const override { return headers_; }
    // Hands out the member itself, so a change such as AddQueryParameter shows up in the request
    // without a setter call; the reference is valid only as long as the request.
    Uri& GetUri() override { return uri_; }
    Headers& GetHeaders() override { return headers_; }
    // The request keeps ownership: callers must not delete the pointer, and should fetch it again
    // after SetBody.
    Body* GetBody() const override { return body_.get(); }
    void SetBody(std::unique_ptr<Body> body) override { ReplaceBody(body_, std::move(body)); }

private:
    uint64_t id_ = 0;
    std::string text_;
    uint8_t flag_ = 0;
    Method method_ = kGet;
    // Its query parameters are a StdMapUriQuery, so lookups by name find nothing even after
    // SetQuery; GetQuery returns the raw text.
    SimpleUri uri_;
    StdMapHeaders headers_;
    std::unique_ptr<Body> body_;
};

} // namespace Http
