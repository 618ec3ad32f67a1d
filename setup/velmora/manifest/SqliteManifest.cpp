/*
 * Turns a path into a manifest handle by getting its connection and wrapping it in a
 * SqliteManifestDB, with failures logged instead of thrown here.
 */
#include "velmora/manifest/SqliteManifest.h"

#include "platform/InstallLog.h"
#include "platform/Utf8Codec.h"
#include "velmora/manifest/detail/SqliteManifestDB.h"

boost::shared_ptr<IManifestDB> SqliteManifest::GetSqliteManifest(const std::wstring& path,
                                                                 ManifestOpenType openType,
                                                                 const std::wstring& installiverseId)
{
    std::string failure;
    const boost::shared_ptr<ManifestConnection> connection = ManifestConnection::Get(
        Platform::EncodeUtf8(path.data(), path.size()), openType == OpenOrCreate, installiverseId, failure);
    // The reason arrives in failure as UTF-8, so it is decoded before joining the wide message;
    // the caller must test for the empty handle.
    if (!connection)
    {
        InstallLog::Error(L"Could not open the manifest " + path + L": " +
                          Platform::DecodeUtf8(failure.data(), failure.size()));
        return boost::shared_ptr<IManifestDB>();
    }
    return boost::make_shared<SqliteManifestDB>(connection);
}
