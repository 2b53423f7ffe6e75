#pragma once

#include <cstdint>
#include <memory>

#include "core/common/non_copyable.h"
#include "ext/include/http/utility/body.h"
#include "ext/include/http/utility/headers.h"

namespace Http
{

class Response : private Common::NonCopyable
{
public:
    virtual ~Response() = default;
    virtual uint16_t GetStatus() const = 0;
    virtual void SetStatus(uint16_t status) = 0;
    virtual Headers& GetHeaders() = 0;
    virtual const Headers& GetHeaders() const = 0;
    // Never null.
    virtual Body* GetBody() const = 0;
    // Takes the body over; null is replaced by an empty body.
    virtual void SetBody(std::unique_ptr<Body> body) = 0;
};

class SimpleResponse : public Response
{
public:
    // No headers and an empty body.
    explicit SimpleResponse(uint16_t status);
    // Copies the headers; a null body is replaced by an empty one.
    SimpleResponse(uint16_t status, const Headers& headers, std::unique_ptr<Body> body);

    uint16_t GetStatus() const override { return status_; }
    void SetStatus(uint16_t status) override { status_ = status; }
    Headers& GetHeaders() override { return headers_; }
    const Headers& GetHeaders() const override { return headers_; }
    Body* GetBody() const override { return body_.get(); }
    void SetBody(std::unique_ptr<Body> body) override;

private:
    uint16_t status_;
    StdMapHeaders headers_;
    std::unique_ptr<Body> body_;
};

} // namespace Http
