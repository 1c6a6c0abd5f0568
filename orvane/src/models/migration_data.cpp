/*
 * Emits the record definitions for the migration result declared alongside.
 */
#include "models/migration_data.h"

ORVANE_RECORD_DEFINE(MigrationData)
