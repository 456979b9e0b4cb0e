// The dataset layer's implementation of the table services statements use
// (engine/sql/tables/QuandraSQLTables.h): tables opened and created through local
// cursors on the databases of the session components.
#pragma once

// Registers the services; engine start-up calls it.
void QuandraRegisterSQLTableServices();
