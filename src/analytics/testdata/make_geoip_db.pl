#!/usr/bin/env perl
# Writes geoip_city_test.mmdb, the small GeoIP city database of the tests:
# one IPv4 network with a full city entry, one IPv6 network with a country
# only, and one IPv4 network whose "names" holds a number (a decoding
# failure). Reserved networks are kept, since the test addresses lie in
# documentation and private ranges. Needs Debian's libmaxmind-db-writer-perl.
#   perl make_geoip_db.pl   (from this directory)
use strict;
use warnings;
use MaxMind::DB::Writer::Tree;

my %types = (
    country    => 'map',
    city       => 'map',
    location   => 'map',
    iso_code   => 'utf8_string',
    geoname_id => 'uint32',
    names      => 'map',
    en         => 'utf8_string',
    de         => 'utf8_string',
    latitude   => 'double',
    longitude  => 'double',
    time_zone  => 'utf8_string',
    xx         => 'uint32',
);

my $tree = MaxMind::DB::Writer::Tree->new(
    ip_version               => 6,
    remove_reserved_networks => 0,
    record_size           => 24,
    database_type         => 'Norq-Test-City',
    languages             => ['en'],
    description           => { en => 'Analytics test database' },
    map_key_type_callback => sub { $types{ $_[0] } },
);

$tree->insert_network('81.2.69.0/24', {
    country  => { iso_code => 'GB' },
    city     => { geoname_id => 2643743, names => { en => 'London', de => 'London' } },
    location => { latitude => 51.5142, longitude => -0.0931, time_zone => 'Europe/London' },
});
$tree->insert_network('2001:db8::/32', { country => { iso_code => 'NL' } });
$tree->insert_network('10.9.0.0/16', { city => { names => { xx => 7 } } });

open my $fh, '>:raw', 'geoip_city_test.mmdb' or die $!;
$tree->write_tree($fh);
close $fh;
