// The document model's graphics and image services of this build.
#pragma once

// Installs both tables; they are constant and serve every engine of the process.
void Wenax_installModelServices(void);
