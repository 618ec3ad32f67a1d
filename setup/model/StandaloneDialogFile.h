// Reading an older-style dialog declaration from a standalone dialog file, for the
// layers above that look a dialog up when the install model does not declare it.
#pragma once

#include "InstallModelImpl/IDialogDeclaration.h"

#include <boost/shared_ptr.hpp>
#include <string>

/// The declaration in the file at path (root element `dialog`, its identifier the `id`
/// of its `identifier` child), read as a product-level element whose source DU is the
/// empty identifier. Null when the file cannot be read, is no XML or has no `dialog`
/// root; the loader logs why. A file that breaks the dialog structure ends the process
/// as the product seed's dialog declarations do.
boost::shared_ptr<InstallModel::IDialogDeclaration> ReadStandaloneDialogFile(const std::wstring& path);
