#!/usr/bin/perl
# An SMSC for the SMPP tests on Perl's Net::SMPP in its listening mode.
#
#   perl smpp_server.pl [port] [system_id] [password] [lifetime_seconds]
#
# Listens on 127.0.0.1 (port 0 = any free port), prints "LISTENING <port>", then serves one
# client at a time. Binds succeed when system id and password match, else ESME_RINVSYSID or
# ESME_RINVPASWD. Prints one line per PDU received as JSON ({"pdu": name, ...}) for the test to
# check. Answers enquire_link, submit_sm and unbind. Exits when its lifetime (default 120
# seconds) ends, whether a client is connected, idle or gone.
use strict;
use warnings;
use IO::Select;
use Net::SMPP;
use Socket qw(SOL_SOCKET SO_RCVTIMEO);
use Time::HiRes qw(time);

my ($port, $user, $password, $lifetime) = @ARGV;
$port = 0 unless defined $port;
$user = 'smppclient' unless defined $user;
$password = 'secret' unless defined $password;
$lifetime = 120 unless defined $lifetime;
$| = 1;
# The lifetime is a deadline every wait is bounded by, not an alarm: Net::SMPP's reads set and
# cancel alarm() themselves, and its listening socket gives up on accept after five seconds.
my $deadline = time + $lifetime;
sub remaining { my $left = $deadline - time; return $left > 0 ? $left : 0 }

my $listener = Net::SMPP->new_listen('127.0.0.1', port => $port, smpp_version => 0x34)
    or die "cannot listen: $!";
print "LISTENING ", $listener->sockport, "\n";

sub json_text {
    my $s = shift;
    $s = '' unless defined $s;
    $s =~ s/(["\\])/\\$1/g;
    $s =~ s/([\x00-\x1f])/sprintf('\\u%04x', ord $1)/ge;
    return "\"$s\"";
}

my %bind_resp = (
    'bind_transmitter' => 'bind_transmitter_resp',
    'bind_receiver'    => 'bind_receiver_resp',
    'bind_transceiver' => 'bind_transceiver_resp',
);

# Serves one client until it leaves or the lifetime ends.
sub serve {
    my $client = shift;
    my $ready = IO::Select->new($client);
    while ((my $left = remaining()) > 0) {
        last unless $ready->can_read($left);
        # A PDU that comes only in part must not hold the peer past its lifetime either.
        $left = remaining();
        last if $left < 0.001;  # a zero timeout would mean none
        setsockopt($client, SOL_SOCKET, SO_RCVTIMEO,
                   pack('l!l!', int($left), int(($left - int($left)) * 1e6)));
        my $pdu = $client->read_pdu or last;
        my $name = Net::SMPP::pdu_tab->{$pdu->{cmd}}{cmd} || sprintf('0x%08x', $pdu->{cmd});
        my @fields = ("\"pdu\":" . json_text($name), "\"seq\":$pdu->{seq}");
        for my $k (qw(system_id system_type interface_version addr_ton addr_npi address_range
                      source_addr destination_addr short_message)) {
            push @fields, "\"$k\":" . json_text($pdu->{$k}) if defined $pdu->{$k};
        }
        print "{", join(',', @fields), "}\n";
        if (my $resp = $bind_resp{$name}) {
            my $status = 0;
            $status = 0x0F if $pdu->{system_id} ne $user;
            $status = 0x0E if !$status && $pdu->{password} ne $password;
            $client->$resp(seq => $pdu->{seq}, status => $status, system_id => 'perl-smsc');
        } elsif ($name eq 'enquire_link') {
            $client->enquire_link_resp(seq => $pdu->{seq});
        } elsif ($name eq 'submit_sm') {
            $client->submit_sm_resp(seq => $pdu->{seq}, message_id => "perl-$pdu->{seq}");
        } elsif ($name eq 'unbind') {
            $client->unbind_resp(seq => $pdu->{seq});
            last;
        }
    }
}

while ((my $left = remaining()) > 0) {
    $listener->timeout($left);
    my $client = $listener->accept or next;
    serve($client);
    $client->close;
}
exit 0;
