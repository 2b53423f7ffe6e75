/*
 * Declares the entry points that answer vault, archive and backup requests. Each handler takes the
 * request by unique_ptr and so owns it from the call on, borrows the service holder by const
 * reference, and hands the caller a response to own. The handlers are free functions and this
 * header declares no state for them, so what they need comes in through the two parameters. The
 * rows in Frames (frame.h) describe the logging and the error answers put around a body.
 */
#pragma once

#include <memory>

#include "enterprise/common/runtime/service_holder.h"
#include "ext/include/http/utility/request.h"
#include "ext/include/http/utility/response.h"

namespace VaultManagement
{

// The vault-manager route handlers.
std::unique_ptr<Http::Response> ListVaults(std::unique_ptr<Http::Request> request,
                                           const Runtime::ServiceHolder& services);
// The "config" of a create request is read by the LocationSettings operator>> in json_io.cpp,
// which refuses a location version other than the newest.
std::unique_ptr<Http::Response> CreateVault(std::unique_ptr<Http::Request> request,
                                            const Runtime::ServiceHolder& services);
std::unique_ptr<Http::Response> DeleteVault(std::unique_ptr<Http::Request> request,
                                            const Runtime::ServiceHolder& services);
std::unique_ptr<Http::Response> GetVault(std::unique_ptr<Http::Request> request,
                                         const Runtime::ServiceHolder& services);
std::unique_ptr<Http::Response> GetVaultStats(std::unique_ptr<Http::Request> request,
                                              const Runtime::ServiceHolder& services);

// Frames has no row named after this handler or ListVaultArchives; the row for listing archives is
// ListArchivesCore.
std::unique_ptr<Http::Response> ListArchives(std::unique_ptr<Http::Request> request,
                                             const Runtime::ServiceHolder& services);
std::unique_ptr<Http::Response> ListVaultArchives(std::unique_ptr<Http::Request> request,
                                                  const Runtime::ServiceHolder& services);
std::unique_ptr<Http::Response> DeleteArchives(std::unique_ptr<Http::Request> request,
                                               const Runtime::ServiceHolder& services);
std::unique_ptr<Http::Response> DeleteVaultArchives(std::unique_ptr<Http::Request> request,
                                                    const Runtime::ServiceHolder& services);
// Here too the row in Frames belongs to a list core, ListBackupsCore, while the two narrower
// backup lists below have rows of their own.
std::unique_ptr<Http::Response> ListBackups(std::unique_ptr<Http::Request> request,
                                            const Runtime::ServiceHolder& services);
std::unique_ptr<Http::Response> ListArchiveBackups(std::unique_ptr<Http::Request> request,
                                                   const Runtime::ServiceHolder& services);
std::unique_ptr<Http::Response> ListVaultArchiveBackups(std::unique_ptr<Http::Request> request,
                                                        const Runtime::ServiceHolder& services);
std::unique_ptr<Http::Response> DeleteVaultArchiveBackups(std::unique_ptr<Http::Request> request,
                                                          const Runtime::ServiceHolder& services);
std::unique_ptr<Http::Response> RefreshVaults(std::unique_ptr<Http::Request> request,
                                              const Runtime::ServiceHolder& services);

} // namespace VaultManagement
