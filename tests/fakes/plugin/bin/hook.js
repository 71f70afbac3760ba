// Stand-in for the plugin program's hook script: an installed copy is recognised by it.
'use strict';
