#!/bin/sh
# Usage: tools/fetch_asn.sh DESTDIR
#
# Puts the owners of IP address ranges (AS number and organisation) into DESTDIR, usually
# <build>/share/hopscope/owners: asn-ipv4.csv, asn-ipv6.csv (range start, range end, AS number,
# organisation), the licence files ROUTEVIEWS-LICENSE, DBIP-LICENSE and NRO_LICENSE, and
# MODIFICATIONS, which says how the package merged its sources. The data come from RouteViews
# (https://www.routeviews.org), DB-IP's "IP to ASN Lite" (https://db-ip.com) and the NRO
# (https://www.nro.net), each under CC BY 4.0. They come from the npm package
# @ip-location-db/asn at a pinned version whose tarball is checked against its sha512 before
# anything is unpacked. Nothing is done when DESTDIR already holds that version. DESTDIR may
# not lie in the source tree, except in a build folder (build*/ at its top). The build turns
# the CSV files into owners.idx beside them.
#
# HOPSCOPE_ASN_VERSION picks another version of the package; its tarball is then checked
# against the registry's own integrity value only.
set -eu

package=@ip-location-db/asn
pinned_version=2.3.2026061719
pinned_integrity=sha512-PpqYi7wyEyWwunXBtl+y3Vi403SvNywotWwvmiYCOUtE0SVol/Sf492Ee+eErEznmGapxEQB2SAfrpXuZ9a+vQ==
version=${HOPSCOPE_ASN_VERSION:-$pinned_version}
files="asn-ipv4.csv asn-ipv6.csv ROUTEVIEWS-LICENSE DBIP-LICENSE NRO_LICENSE MODIFICATIONS"
stamp_name=asn.version

me=fetch_asn.sh
dest_hint=share/hopscope/owners

# The columns the index builder reads: range start, range end, AS number, organisation.
check_unpacked() {
    for family in ipv4 ipv6; do
        first=$(head -n 1 -- "$1/asn-$family.csv")
        case "$first" in
        *,*,*,*) ;;
        *) fail "asn-$family.csv does not start with a line of four columns: $first" ;;
        esac
    done
}

. "$(dirname -- "$0")/npm_fetch.sh"
npm_fetch "$@"
