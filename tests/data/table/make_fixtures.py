#!/usr/bin/python3
# Writes the peer-made fixture tables read by the table tests. Run with
# Debian's python3 (python3-dbf): /usr/bin/python3 make_fixtures.py
import datetime
import decimal
import os
import sys

import dbf

here = os.path.dirname(os.path.abspath(__file__))


def path(name):
    return os.path.join(here, name)


def remove(base, exts):
    for ext in exts:
        for candidate in (base + ext, base + ext.upper()):
            if os.path.exists(candidate):
                os.remove(candidate)


# A format-30 (Visual FoxPro) table with every type it adds and a nullable
# field. python3-dbf numbers null bits by field position rather than among
# the nullable fields, so the nullable field comes first, where both agree.
remove(path('vfp'), ['.dbf', '.fpt'])
vfp = dbf.Table(path('vfp.dbf'),
                'maybe C(5) null; name C(12); qty N(6,2); born D; ok L; notes M; count I; '
                'stamp T; price Y; ratio B',
                dbf_type='vfp')
vfp.open(dbf.READ_WRITE)
vfp.append((u'abc', u'Alpha', 12.5, datetime.date(1998, 12, 25), True, u'first memo', 42,
            datetime.datetime(2000, 1, 1, 1, 2, 3), decimal.Decimal('12.5'), 3.25))
vfp.append((dbf.Null, u'Beta', -0.5, None, False, u'', -7,
            datetime.datetime(1970, 1, 1, 0, 0, 0), decimal.Decimal('-0.0001'), -1.5e10))
vfp.close()

# A FoxPro table with an F field (python3-dbf writes FoxPro tables without
# memo fields with a zero version byte, so this one has a memo field too).
remove(path('fox'), ['.dbf', '.fpt'])
fox = dbf.Table(path('fox.dbf'), 'code C(4); amount F(10,3); note M', dbf_type='fp')
fox.open(dbf.READ_WRITE)
fox.append((u'A1', 1234.567, u'fox memo'))
fox.append((u'B2', -0.25, u''))
fox.close()
print('fixtures written')
