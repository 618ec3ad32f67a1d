/*
 * Loads one dialog file and passes its root element to the dialog reader that product seeds also
 * use.
 */
#include "model/StandaloneDialogFile.h"

#include "model/detail/FeatureAndDialogReaders.h"
#include "model/detail/ProductSeedParser.h"
#include "model/detail/ProductSeedParserStrings.h"
#include "setuplib/XmlUtils.h"

boost::shared_ptr<InstallModel::IDialogDeclaration> ReadStandaloneDialogFile(const std::wstring& path)
{
    const LoadedXmlDocument document = LoadXmlDocument(path, SeedParserStrings::dialog);
    if (!document.root)
        return boost::shared_ptr<InstallModel::IDialogDeclaration>();
    // The last argument makes the reader take the identifier from the `identifier` child, not an
    // `id` attribute.
    return GetDialogDeclaration(document.root, EmptySourceDU(), true);
}
