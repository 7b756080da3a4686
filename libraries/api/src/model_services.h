// The document model's service tables that start-up fills from the libraries above the model.
#pragma once

struct Edr_GraphicsServices;
struct Edr_ImageServices;
struct Edr_DocumentServices;
struct Edr_EditServices;

// Constant tables: one set serves every engine of the process.
const Edr_GraphicsServices *Wenax_graphicsServices(void);
const Edr_ImageServices *Wenax_imageServices(void);
const Edr_DocumentServices *Wenax_documentServices(void);
const Edr_EditServices *Wenax_editServices(void);

// Installs the five tables; start-up calls it before the first document exists.
void Wenax_installModelServices(void);
