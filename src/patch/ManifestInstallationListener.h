#pragma once

namespace Tirovander {

// Implemented by whoever installs a manifest: complexity units done out of the manifest's total.
class ManifestInstallationListener
{
public:
    virtual ~ManifestInstallationListener() {}
    virtual void onManifestInstallationProgress(double done, double total) = 0;
};

} // namespace Tirovander
